/*
 * Drives one console session. The constructor wires the engine's display, whiteboard, media,
 * file-sharing and session signals to lines printed on the output stream. Start then runs TLS
 * set-up, optional registration, login, room choice and entry in that order, each step blocking in
 * WaitUntil while Qt events keep running. Once in the room, stdin is read through a socket
 * notifier, split into lines and passed to Execute, which parses each with ParseCommand and
 * forwards it to the matching engine object. The flag finished_ ends waits and input; Finish sets
 * it once and emits finished with the exit code, whether the user quit, input ended or the session
 * closed.
 */
#include "console/console_client.h"

#include "engine/core/event_wait.h"
#include "engine/media/device_choice.h"
#include "platform/data_root.h"
#include "platform/paths.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "protocol/core/text_util.h"

#include <QTimer>
#include <charconv>
#include <unistd.h>

namespace kestrel::cli {

namespace {
// A login or registration reply comes within ten seconds or counts as failed; allow for that.
constexpr int kReplyWaitMs = 15000;
// Connecting takes at most this long per attempt; the enter echo follows within it.
constexpr int kEnterWaitMs = 20000;
} // namespace

ConsoleClient::ConsoleClient(const Options& options, int portOffset,
                             const std::filesystem::path& dataRoot, std::ostream& out, bool colour)
    : options_(options), out_(out), prompt_(out, options.answer), printer_(out, colour),
      vault_(PasswordVault::DefaultKeyFile()), remembered_(InfIniPath(dataRoot).string(), vault_),
      knownServers_(QString::fromStdString(KnownServersPath(dataRoot).string())),
      session_(state_, prompt_, room_, subsystems_, roomHooks_, clock_),
      room_(state_, session_, prompt_, subsystems_, clock_) {
    // Reset in the body, once both session_ and room_ are built, because each was handed the other
    // at construction.
    session_.ResetSession();
    room_.ResetSession();
    room_.whiteboard().SetDataRoot(dataRoot);
    // Kept in the shared state, where UseTls and Login read it when computing ports.
    state_.portOffset = portOffset;

    // Each display segment is queued with its colour; the zero-delay flush runs after the current
    // event is handled, so segments appended together print together.
    connect(&room_.display(), &ChatDisplay::segmentAppended, this, [this](const ChatSegment& s) {
        printer_.Add(s.text, s.colour.red, s.colour.green, s.colour.blue);
        // Lines without a break of their own (system notices) print once the record is done.
        QTimer::singleShot(0, this, [this] { printer_.Flush(); });
    });
    Whiteboard& board = room_.whiteboard();
    connect(&board, &Whiteboard::recordApplied, this, [this](const std::string& type) {
        out_ << "board: applied " << TerminalText(type) << std::endl;
    });
    connect(&board, &Whiteboard::holderChanged, this, [this](const std::string& name) {
        if (name.empty())
            out_ << "board: right free" << std::endl;
        else
            out_ << "board: " << TerminalText(name) << " holds the right" << std::endl;
    });

    // The options' device names go to the media engine here, before any channel opens; a videoOut
    // folder, when given, receives remote pictures through SaveRemotePicture.
    DeviceChoice devices;
    devices.audioInFile = QString::fromStdString(options.audioIn);
    devices.audioInDevice = QByteArray::fromStdString(options.audioInDevice);
    devices.audioOutFile = QString::fromStdString(options.audioOut);
    devices.audioOutDevice = QByteArray::fromStdString(options.audioOutDevice);
    devices.camera = QByteArray::fromStdString(options.videoIn);
    devices.lowLatency = options.lowLatency;
    Media& media = room_.media();
    UseDevices(media, devices, dataRoot);
    if (!options.videoOut.empty())
        receivedPictures_.emplace(QString::fromStdString(options.videoOut));
    connect(&media, &Media::holderChanged, this, [this](const std::string& name) {
        if (name.empty())
            out_ << "voice: floor free" << std::endl;
        else
            out_ << "voice: " << TerminalText(name) << " talks" << std::endl;
    });
    connect(&media, &Media::remotePicture, this, &ConsoleClient::SaveRemotePicture);

    // Received documents are stored in the room's folder, never opened: there is no desktop.
    FileSharing& files = room_.files();
    files.SetDataRoot(dataRoot);
    files.CleanTemporaryFiles();
    connect(&files, &FileSharing::progressChanged, this, [this](const QString& name, int percent) {
        // progress_ returns a line only for some updates, so not every percent change prints.
        if (const auto line = progress_.Update(name.toStdString(), percent))
            out_ << *line << std::endl;
    });
    connect(&files, &FileSharing::fileReceived, this, [this](const QString& path) {
        out_ << "file: received " << path.toStdString() << std::endl;
    });
    connect(&files, &FileSharing::documentKept, this, [this](const QString& path) {
        out_ << "file: kept " << path.toStdString() << std::endl;
    });

    connect(&session_, &Session::sessionEnded, this, [this](SessionEnd reason) {
        // Only an expulsion gives kExitExpelled; every other end of the session exits as a server
        // stop.
        Finish(reason == SessionEnd::Expelled ? kExitExpelled : kExitServerStopped);
    });
    connect(&session_, &Session::textChannelClosed, this, [this] {
        // Whatever is still buffered prints before the exit as failed.
        printer_.Flush();
        Finish(kExitFailed);
    });
}

template <class Condition> bool ConsoleClient::WaitUntil(Condition done, int milliseconds) {
    // Events keep running until the client has finished, the condition holds or the time runs out.
    // The result re-checks done, so a client that finished meanwhile reports false unless the
    // condition was met.
    RunEventsUntil([&] { return finished_ || done(); }, milliseconds);
    return done();
}

bool ConsoleClient::UseTls() {
    LinkSecurity& link = state_.link;
    // The port shift comes from the option text and the port offset and is set before encryption
    // is switched on.
    link.portShift = ResolveTlsPortShift(options_.tlsPortShift, state_.portOffset).value;
    QString error;
    if (!link.Encrypt(&error)) {
        Note("TLS is not available: " + error.toStdString());
        return false;
    }
    // Without a fingerprint, the server's certificate is judged against knownServers_ by trust on
    // first use; with one, against that pinned fingerprint.
    if (options_.tlsFingerprint.empty())
        judge_ = std::make_unique<TrustOnFirstUse>(knownServers_, prompt_,
                                                   TrustOnFirstUse::FirstUse::Trust);
    else
        judge_ = std::make_unique<PinnedCertificate>(
            QString::fromStdString(options_.tlsFingerprint), prompt_);
    // The link keeps a plain pointer, while judge_ owns the judge for the client's lifetime.
    link.judge = judge_.get();
    return true;
}

bool ConsoleClient::Start() {
    // TLS is configured first so registration and login already use it; every step that fails has
    // printed its reason, and Start just returns false.
    if (options_.tls && !UseTls())
        return false;
    if (options_.registerFirst && !Register())
        return false;
    if (!Login())
        return false;
    // The room is resolved only after login; -1 means no usable room.
    const int room = ResolveRoom();
    if (room < 0) {
        Note("no open room \"" + options_.room + "\" on this server");
        return false;
    }
    if (!session_.ChooseRoom(room, Gbk(options_.roomPassword)) || !session_.StartSession())
        return false;
    bool opened = false;
    bool connected = false;
    // The flags live on this frame: the connection ends with it.
    const QObject waiting;
    // textChannelOpened ends the first wait with success or failure, and only success lets entry
    // continue.
    connect(&session_, &Session::textChannelOpened, &waiting, [&](bool ok) {
        opened = true;
        connected = ok;
    });
    if (!WaitUntil([&] { return opened; }, kEnterWaitMs) || !connected) {
        Note("could not open the room's text channel");
        return false;
    }
    // An open channel is not yet entry: the server must also set enterConfirmed. If the client
    // finished meanwhile, the session already ended with its own code, so no second reason prints.
    if (!WaitUntil([&] { return state_.enterConfirmed; }, kEnterWaitMs)) {
        if (!finished_)
            Note("the server did not confirm the entry");
        return false;
    }
    Note("in room " + TerminalText(state_.roomName) + " as " + TerminalText(state_.OwnName()) +
         "; /help lists the commands");
    // Stdin is read only from here on, so lines typed during login wait unread until entry
    // succeeds.
    StartReadingInput();
    return true;
}

bool ConsoleClient::Register() {
    LoginFlow login(state_, session_.account(), prompt_, clock_, remembered_);
    // The login flow is asked to register against the server first; false means it has already
    // refused.
    if (!login.Register(Gbk(options_.server)))
        return false;
    auto flow = session_.CreateRegistration();
    bool closed = false;
    bool failed = false;
    connect(flow.get(), &RegistrationFlow::closed, this, [&] { closed = true; });
    // OK becoming enabled again means the form is back for another try, so the attempt counts as
    // failed.
    connect(flow.get(), &RegistrationFlow::okEnabledChanged, this,
            [&](bool enabled) { failed = enabled; });
    flow->Open();
    // Only name and password come from the options; the repeated password copies the password and
    // the age is fixed at "0".
    RegistrationFlow::Form form;
    form.name = Gbk(options_.name);
    form.password = Gbk(options_.password);
    form.repeatedPassword = form.password;
    form.age = "0";
    flow->Ok(form);
    WaitUntil([&] { return closed || failed || flow->OkEnabled(); }, kReplyWaitMs);
    // Success is the flow closing; a timeout or a re-enabled OK both give false.
    return closed;
}

bool ConsoleClient::Login() {
    LoginFlow login(state_, session_.account(), prompt_, clock_, remembered_);
    bool accepted = false;
    connect(&login, &LoginFlow::accepted, this, [&] { accepted = true; });
    login.Open();
    login.Ok({Gbk(options_.name), Gbk(options_.password), Gbk(options_.server), false});
    // A re-enabled OK button ends the wait as a refusal; accepted is set only by the signal.
    WaitUntil([&] { return accepted || login.OkEnabled(); }, kReplyWaitMs);
    // With TLS on, a login that never connected and was not stopped by a refused certificate is
    // reported with the encrypted account port, derived from the plain account port and the
    // offset.
    if (!accepted && state_.link.Encrypted() && !session_.account().IsConnected() &&
        !session_.account().flags().certificateRefused)
        Note("no TLS answer on port " +
             std::to_string(state_.link.PortFor(PortFor(Channel::Account, 0, state_.portOffset))) +
             ": the server cannot be reached or serves no TLS");
    return accepted;
}

int ConsoleClient::ResolveRoom() const {
    int index = -1;
    const std::string& room = options_.room;
    // A room given wholly in digits is an index: "3" gives 3 when below kRoomCount, else -1, and
    // never falls back to a name. Anything else, such as "3a", is looked up by name in
    // state_.rooms and accepted only if that room carries the open mark.
    const auto [end, ec] = std::from_chars(room.data(), room.data() + room.size(), index);
    if (ec == std::errc() && end == room.data() + room.size())
        return index >= 0 && index < kRoomCount ? index : -1;
    const int byName = FindRoomByName(state_.rooms, Gbk(room));
    return byName >= 0 && state_.rooms.open[byName] == kRoomOpenMark ? byName : -1;
}

void ConsoleClient::StartReadingInput() {
    // Qt reports when stdin is readable, so ReadInput runs from the event loop instead of a
    // blocking read.
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, &ConsoleClient::ReadInput);
}

void ConsoleClient::ReadInput() {
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // End of input (0) or a read error ends the session: a last line without a newline is still
    // executed, then Leave exits with code 0.
    if (got <= 0) {
        input_->setEnabled(false);
        if (!inputBuffer_.empty())
            Execute(std::exchange(inputBuffer_, {}));
        Leave();
        return;
    }
    inputBuffer_.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    // Complete lines run in order, and a partial line stays in inputBuffer_ until more arrives.
    // The loop stops once finished_ is set, so lines after /quit are not executed.
    while (!finished_ && (end = inputBuffer_.find('\n')) != std::string::npos) {
        std::string line = inputBuffer_.substr(0, end);
        inputBuffer_.erase(0, end + 1);
        // Stripping a trailing CR makes CRLF input give the same commands.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Execute(line);
    }
}

void ConsoleClient::Execute(const std::string& line) {
    ChatComposer& composer = room_.composer();
    const Command command = ParseCommand(line);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ChatLine>) {
                // Chat text is converted to GBK, placed in the composer and sent, as typing and
                // pressing send would.
                composer.SetInput(Gbk(c.text));
                composer.Send();
            } else if constexpr (std::is_same_v<T, AddressTo>) {
                // An empty name picks the fixed everybody target; otherwise the named user's
                // roster row is clicked, as in the room window.
                if (c.name.empty()) {
                    composer.PickTarget(Gbk("所有人"));
                } else if (const auto row = RowOf(c.name)) {
                    room_.RowClicked(*row);
                } else {
                    Note("nobody called " + c.name + " is in the room");
                }
            } else if constexpr (std::is_same_v<T, SetWhisper>) {
                composer.SetWhisper(c.on);
            } else if constexpr (std::is_same_v<T, SetFilter>) {
                composer.SetHideOwnMessages(c.on);
            } else if constexpr (std::is_same_v<T, SetAction>) {
                if (c.index < 0) {
                    // With index -1 the action names print with their numbers, which are the
                    // numbers /action takes.
                    const auto names = Room::ActionNames();
                    for (std::size_t i = 0; i < names.size(); ++i)
                        out_ << i << " " << TerminalText(names[i]) << '\n';
                } else {
                    composer.SetAction(c.index);
                }
            } else if constexpr (std::is_same_v<T, SetColour>) {
                // The casts cannot truncate, because ParseCommand keeps each part from 0 to 255.
                composer.ChooseColour({static_cast<std::uint8_t>(c.red),
                                       static_cast<std::uint8_t>(c.green),
                                       static_cast<std::uint8_t>(c.blue)});
            } else if constexpr (std::is_same_v<T, Who>) {
                PrintWho();
            } else if constexpr (std::is_same_v<T, Help>) {
                const std::string help = HelpText();
                // Prints only the part of HelpText from "Commands" on, leaving out the
                // command-line options.
                out_ << help.substr(help.find("Commands"));
            } else if constexpr (std::is_same_v<T, Quit>) {
                Leave();
            } else if constexpr (std::is_same_v<T, Admin>) {
                RunAdmin(c);
            } else if constexpr (std::is_same_v<T, RoomSettings>) {
                // The level is checked first. The prompt is filled before Run asks for the values,
                // and the one password fills two fields.
                if (AdminActionOffered(state_.ownLevel, AdminAction::RoomSettings)) {
                    prompt_.SupplyRoomSettings(
                        {Gbk(c.name), Gbk(c.password), Gbk(c.password), c.limit});
                    room_.administration().Run(AdminAction::RoomSettings);
                } else {
                    NotAllowed();
                }
            } else if constexpr (std::is_same_v<T, Board>) {
                RunBoard(c);
            } else if constexpr (std::is_same_v<T, Share>) {
                if (MayShare())
                    room_.files().ShareDocument(c.file);
            } else if constexpr (std::is_same_v<T, MediaControl>) {
                RunMedia(c);
            } else if constexpr (std::is_same_v<T, Invalid>) {
                Note(c.message);
            }
        },
        command);
    // One flush after each command makes any output the command produced appear at once.
    out_ << std::flush;
}

std::optional<std::size_t> ConsoleClient::RowOf(const std::string& name) {
    // The typed name is converted to GBK and compared with each roster row through SameUser; the
    // first match wins.
    const std::string wanted = Gbk(name);
    const auto& rows = room_.roster().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (SameUser(rows[i].text, wanted))
            return i;
    }
    return std::nullopt;
}

void ConsoleClient::RunAdmin(const Admin& admin) {
    const auto row = RowOf(admin.name);
    if (!row) {
        Note("nobody called " + admin.name + " is in the room");
        return;
    }
    // Selects the target as a right-click on its row does.
    room_.RowRightClicked(*row);
    // Unmanager maps to RemoveManager after the switch, as does any value no case matches.
    const AdminAction action = [&] {
        switch (admin.verb) {
        case AdminVerb::Kick:
            return AdminAction::Expel;
        case AdminVerb::Warn:
            return AdminAction::Warn;
        case AdminVerb::Host:
            return AdminAction::MakeHost;
        case AdminVerb::Manager:
            return AdminAction::MakeManager;
        case AdminVerb::Unmanager:
            break;
        }
        return AdminAction::RemoveManager;
    }();
    // The level check comes after the row is selected and before anything is sent.
    if (!AdminActionOffered(state_.ownLevel, action)) {
        NotAllowed();
        return;
    }
    // The text is supplied first, empty for /host, /manager and /unmanager, because Run takes it
    // from the prompt.
    prompt_.SupplyText(Gbk(admin.text));
    room_.administration().Run(action);
}

void ConsoleClient::OpenBoard() {
    Whiteboard& board = room_.whiteboard();
    // An open window needs no waiting; a second /board open does nothing.
    if (board.WindowOpen())
        return;
    bool finished = false;
    bool connected = false;
    // The flags live on this frame: the connection ends with it.
    const QObject waiting;
    connect(&board, &Whiteboard::channelFinished, &waiting, [&](bool ok) {
        finished = true;
        connected = ok;
    });
    board.OpenWindow();
    if (!WaitUntil([&] { return finished; }, kEnterWaitMs)) {
        if (!finished_)
            Note("the whiteboard channel did not connect in time");
        return;
    }
    // channelFinished with false leaves the window open but without a channel.
    if (!connected)
        Note("the whiteboard is open without a channel");
}

void ConsoleClient::RunBoard(const Board& command) {
    Whiteboard& board = room_.whiteboard();
    switch (command.verb) {
    case BoardVerb::Open:
        OpenBoard();
        return;
    case BoardVerb::Close:
        board.CloseWindow();
        return;
    case BoardVerb::Take:
        board.RequestRight();
        return;
    case BoardVerb::Give:
        board.GiveUpRight();
        return;
    case BoardVerb::Add:
        // AddObject returns the slot it used or nothing when it refused, so only a success prints.
        if (const auto slot = board.AddObject(command.tool, command.x, command.y, command.cx,
                                              command.cy, Gbk(command.text)))
            Note("added in slot " + std::to_string(*slot));
        return;
    case BoardVerb::Delete:
        // Without the right the engine has said so already.
        if (!board.DeleteSlot(command.slot) && board.HoldsRight())
            Note("slot " + std::to_string(command.slot) + " holds nothing to delete");
        return;
    case BoardVerb::Send:
        board.Send();
        return;
    case BoardVerb::Plain:
        board.StartPlainBoard();
        return;
    case BoardVerb::Chess:
        board.StartChess();
        return;
    case BoardVerb::Opening:
        board.LayOutOpening();
        return;
    case BoardVerb::Show:
        ShowBoard();
        return;
    case BoardVerb::Picture:
        if (MayShare())
            room_.files().UpdatePictureFromFile(command.picture, command.file);
        return;
    }
}

bool ConsoleClient::MayShare() {
    // The engine turns a share down silently while another is being sent; a console user
    // needs to hear why nothing happens.
    if (!room_.files().Uploading())
        return true;
    Note("a file is still being sent; share again once it has gone");
    return false;
}

void ConsoleClient::RunMedia(const MediaControl& control) {
    Media& media = room_.media();
    switch (control.verb) {
    case MediaVerb::Talk:
        media.Talk();
        return;
    case MediaVerb::Untalk:
        media.StopTalking();
        return;
    case MediaVerb::Mute:
        media.MuteClicked(control.on);
        return;
    case MediaVerb::Video:
        // /video on starts and off stops the video; /mute and /hidevideo pass their switch
        // straight to the engine.
        if (control.on)
            media.StartVideo();
        else
            media.StopVideo();
        return;
    case MediaVerb::HideVideo:
        media.HideVideoClicked(control.on);
        return;
    }
}

void ConsoleClient::SaveRemotePicture(const QImage& picture) {
    // A null picture erases the remote area: nothing to write.
    if (!receivedPictures_ || picture.isNull())
        return;
    // Only the first failure is reported, so a folder that cannot be written does not print once
    // per frame.
    if (!receivedPictures_->Write(picture) && !pictureWriteFailed_) {
        pictureWriteFailed_ = true;
        Note("received pictures cannot be written to " + options_.videoOut);
    }
}

void ConsoleClient::ShowBoard() {
    const Whiteboard& board = room_.whiteboard();
    int drawn = 0;
    // Every slot is scanned and undrawn ones skipped. Each drawn object prints as "SLOT KIND X Y
    // CX CY [TEXT]", followed by a summary of board kind, object count and the model's cursor.
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const BoardObject& object = board.model().Slot(slot);
        if (!object.Drawn())
            continue;
        ++drawn;
        out_ << slot << ' ' << object.kind << ' ' << object.x << ' ' << object.y << ' ' << object.cx
             << ' ' << object.cy;
        if (!object.btext.empty())
            out_ << ' ' << TerminalText(object.btext);
        out_ << '\n';
    }
    out_ << "board: " << (board.IsChess() ? "chess" : "plain") << ", " << drawn
         << " objects, cursor " << board.model().Cursor() << '\n';
}

void ConsoleClient::PrintWho() {
    const auto& rows = room_.roster().Rows();
    out_ << rows.size() << " in " << TerminalText(state_.roomName) << ":\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string details = room_.roster().UserDetailsText(i);
        // Newlines in the details become spaces, so each user stays on one line.
        for (char& c : details) {
            if (c == '\n')
                c = ' ';
        }
        out_ << "  " << TerminalText(rows[i].text);
        if (!details.empty())
            out_ << "  [" << TerminalText(details) << "]";
        out_ << '\n';
    }
}

void ConsoleClient::Note(const std::string& text) {
    // The "* " prefix sets notes apart from chat lines, and endl flushes at once.
    out_ << "* " << text << std::endl;
}

void ConsoleClient::NotAllowed() {
    Note("your level in this room does not allow that");
}

void ConsoleClient::Leave() {
    // Leave and Finish both return at once when already finished, so /quit followed by end of
    // input shuts down and signals only once.
    if (finished_)
        return;
    session_.Shutdown();
    Finish(kExitOk);
}

void ConsoleClient::Finish(int code) {
    if (finished_)
        return;
    finished_ = true;
    // Pending text is printed and input stopped before finished is emitted, so nothing more is
    // read once the exit code is out.
    printer_.Flush();
    if (input_)
        input_->setEnabled(false);
    emit finished(code);
}

} // namespace kestrel::cli
