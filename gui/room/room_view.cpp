/*
 * Binds the main window's controls to a room's engine parts: the roster, chat display, composer,
 * account buttons, whiteboard, media and file sharing. The constructor runs one Bind step per
 * part. Each step connects engine signals to a Show method that copies engine state into a
 * control, and control signals back to engine calls. The Show calls made during binding also fill
 * the controls with the present state, so the window matches the engine before any signal arrives.
 * The composer's text makes a round trip: ShowInput writes it into the box, InputEdited writes
 * user edits back, and showingInput_ keeps the two from echoing each other. The whiteboard and
 * file share windows are created on first use and then reused.
 */
#include "gui/room/room_view.h"

#include "engine/core/session.h"
#include "engine/core/session_state.h"
#include "engine/room/room.h"
#include "gui/chat/chat_view.h"
#include "gui/chat/roster_widget.h"
#include "gui/core/registration_dialog.h"
#include "gui/files/file_share_dialog.h"
#include "gui/media/media_view.h"
#include "gui/room/main_window.h"
#include "gui/whiteboard/update_picture_dialog.h"
#include "gui/whiteboard/whiteboard_window.h"
#include "gui/widgets/engine_text.h"
#include "gui/widgets/picture_button.h"
#include "net/gbk_qt.h"
#include "platform/data_root.h"
#include "protocol/chat/user_info.h"

#include <QColorDialog>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalBlocker>

namespace kestrel {

namespace {

QColor ToQColor(Rgb colour) {
    return {colour.red, colour.green, colour.blue};
}

// The UTF-16 position of a byte offset into GBK text.
int Utf16Offset(const std::string& gbk, std::size_t bytes) {
    // Converts only the first `bytes` bytes and counts UTF-16 units. For GBK "中a" with bytes 2,
    // FromGbk("中") has size 1. A count past the end is clamped by substr.
    return static_cast<int>(FromGbk(std::string_view(gbk).substr(0, bytes)).size());
}

// With signals blocked, the refill and selection emit nothing to the combo's listeners. A
// `selected` of -1 leaves no entry selected.
void FillCombo(QComboBox* combo, const std::vector<std::string>& entries, int selected) {
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const std::string& entry : entries)
        combo->addItem(FromGbk(entry));
    combo->setCurrentIndex(selected);
}

} // namespace

RoomView::RoomView(MainWindow& window, Room& room, Session& session, const SessionState& state,
                   DesktopTools tools, QObject* parent)
    : QObject(parent), window_(window), room_(room), session_(session), state_(state),
      input_(window.chatInput()), tools_(std::move(tools)) {
    window_.SetOwnDisplayName(FromGbk(state_.loginName));
    BindRoster();
    BindDisplay();
    BindComposer();
    BindAccountButtons();
    BindWhiteboard();
    BindMedia();
    BindFiles();
}

void RoomView::BindMedia() {
    using namespace layout;
    // The media view gets both video widgets, the voice and video start/stop buttons, and the mute
    // and hide-video boxes. It lives as long as media_.
    media_ = std::make_unique<MediaView>(
        MediaControls{window_.localVideo(), window_.remoteVideo(),
                      window_.button(kVoiceStartButton), window_.button(kVoiceStopButton),
                      window_.button(kVideoStartButton), window_.button(kVideoStopButton),
                      window_.checkBox(kMuteBox), window_.checkBox(kHideVideoBox)},
        room_.media());
}

RoomView::~RoomView() {
    // Both windows are parented to the main window but are deleted here when the view goes.
    delete whiteboardWindow_;
    delete fileShare_;
}

void RoomView::BindFiles() {
    QAbstractButton* filesButton = window_.button(layout::kFilesButton);
    filesButton->setEnabled(true);
    connect(filesButton, &QAbstractButton::clicked, this, &RoomView::OpenFileShare);

    // Uploads and downloads share the bar; it empties when a transfer ends.
    QProgressBar* progress = window_.transferProgress();
    progress->setRange(0, 100);
    // Starts from the engine's current percent, so a transfer already running shows at once.
    progress->setValue(room_.files().Progress());
    // The bar is the connection's context, so the connection ends with the bar. The tooltip reads,
    // for example, "a.txt 40%"; an empty name clears it.
    connect(&room_.files(), &FileSharing::progressChanged, progress,
            [progress](const QString& name, int percent) {
                progress->setValue(percent);
                progress->setToolTip(
                    name.isEmpty() ? QString() : QStringLiteral("%1 %2%").arg(name).arg(percent));
            });
}

void RoomView::OpenFileShare() {
    // Built on the first click only; later clicks show the same dialog and bring it forward.
    if (!fileShare_)
        fileShare_ = new FileShareDialog(room_.files(), tools_.chooseFile, &window_);
    fileShare_->show();
    fileShare_->raise();
    fileShare_->activateWindow();
}

FileShareDialog* RoomView::fileShareDialog() const {
    return fileShare_;
}

void RoomView::BindRoster() {
    RosterWidget* roster = window_.roster();
    roster->SetRoster(room_.roster());
    connect(roster, &RosterWidget::rowClicked, this,
            [this](int row) { room_.RowClicked(static_cast<std::size_t>(row)); });
    connect(roster, &RosterWidget::rowRightClicked, this, &RoomView::OpenAdminMenu);
}

void RoomView::OpenAdminMenu(int row, const QPoint& globalPos) {
    const std::vector<AdminMenuEntry> entries =
        room_.RowRightClicked(static_cast<std::size_t>(row));
    // A row without entries opens no menu at all, and the selection stays unchanged.
    if (entries.empty())
        return;
    // Selects the row, so the user the menu acts on is visible.
    window_.roster()->setCurrentRow(row);
    QMenu menu(window_.roster());
    for (const AdminMenuEntry& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        const AdminAction action = entry.action;
        // Each entry runs its own action through the room's administration; separator entries only
        // add a line.
        menu.addAction(ShownEngineText(entry.text), this,
                       [this, action] { room_.administration().Run(action); });
    }
    // Blocks until an action is chosen or the menu is dismissed; the stack menu goes away
    // afterwards.
    menu.exec(globalPos);
}

void RoomView::BindDisplay() {
    const ChatDisplay& display = room_.display();
    connect(&display, &ChatDisplay::segmentAppended, this, &RoomView::ShowSegment);
    // The engine dropped the oldest text: show what it keeps.
    connect(&display, &ChatDisplay::trimmed, this, &RoomView::RedrawDisplay);
    connect(window_.chatView(), &ChatView::fileLinkClicked, this,
            [this](const QString& target) { room_.files().OpenReceived(target.toStdString()); });
    RedrawDisplay();
}

void RoomView::ShowSegment(const ChatSegment& segment) {
    QString shown;
    // Remote text is shown as it arrived in GBK. Local text is engine text shown in the
    // interface's language, or an action phrase built from the phrase, its side and the text.
    if (!segment.local)
        shown = FromGbk(segment.text);
    else if (!segment.phrase.empty())
        shown = ShownActionPhrase(segment.phrase, segment.phraseSide, segment.text);
    else
        shown = ShownEngineText(segment.text);
    // A segment with a link becomes clickable, carrying the link as its target.
    if (segment.link.empty())
        window_.chatView()->Append(shown, ToQColor(segment.colour));
    else
        window_.chatView()->AppendLink(shown, ToQColor(segment.colour),
                                       QString::fromStdString(segment.link));
}

void RoomView::RedrawDisplay() {
    // Clears and replays every segment the engine keeps, so after a trim only the kept text
    // remains.
    window_.chatView()->clear();
    for (const ChatSegment& segment : room_.display().Segments())
        ShowSegment(segment);
}

void RoomView::BindComposer() {
    ChatComposer& composer = room_.composer();
    {
        // Blocked while the action names are added, so the list's signals stay quiet until
        // ShowOptions selects the engine's action.
        const QSignalBlocker blocker(window_.actionList());
        for (const std::string& name : Room::ActionNames())
            window_.actionList()->addItem(ShownEngineText(name));
    }
    connect(&composer, &ChatComposer::targetsChanged, this, &RoomView::ShowTargets);
    connect(&composer, &ChatComposer::optionsChanged, this, &RoomView::ShowOptions);
    connect(&composer, &ChatComposer::inputChanged, this, &RoomView::ShowInput);
    ShowTargets();
    ShowOptions();
    ShowInput();
    ShowEnterHint();
    // The own level changes with the roster's level suffixes.
    connect(&room_.roster(), &Roster::changed, this, &RoomView::ShowEnterHint);

    // activated fires only for the user's own choices, so the refills made by ShowTargets and
    // ShowOptions never feed back into the composer.
    connect(window_.targetList(), &QComboBox::activated, this,
            [this](int index) { room_.composer().TargetChosen(static_cast<std::size_t>(index)); });
    connect(window_.actionList(), &QComboBox::activated, this,
            [this](int index) { room_.composer().SetAction(index); });
    connect(window_.checkBox(layout::kWhisperBox), &QAbstractButton::clicked, this,
            [this](bool on) { room_.composer().SetWhisper(on); });
    connect(window_.checkBox(layout::kFilterBox), &QAbstractButton::clicked, this,
            [this](bool on) { room_.composer().SetHideOwnMessages(on); });
    connect(window_.button(layout::kColourButton), &QAbstractButton::clicked, this,
            &RoomView::ChooseColour);
    connect(window_.button(layout::kSendButton), &QAbstractButton::clicked, this, &RoomView::Send);
    connect(&window_, &MainWindow::previousTextRequested, this,
            [this] { room_.composer().PreviousText(); });
    connect(&window_, &MainWindow::nextTextRequested, this,
            [this] { room_.composer().NextText(); });

    connect(input_, &QPlainTextEdit::textChanged, this, &RoomView::InputEdited);
    input_->installEventFilter(this);
    input_->viewport()->installEventFilter(this);
}

void RoomView::ShowTargets() {
    const ChatComposer& composer = room_.composer();
    // Fills the list with the names as received, then replaces the first entry's text.
    FillCombo(window_.targetList(), composer.Targets(), composer.SelectedTarget());
    // Only the everybody entry reads in the interface's language; the names are users' own.
    if (!composer.Targets().empty())
        window_.targetList()->setItemText(0, ShownEngineText(composer.Targets().front()));
}

void RoomView::ShowOptions() {
    const ChatComposer& composer = room_.composer();
    {
        const QSignalBlocker blocker(window_.actionList());
        window_.actionList()->setCurrentIndex(composer.Action());
    }
    window_.checkBox(layout::kWhisperBox)->setChecked(composer.Whisper());
    window_.checkBox(layout::kFilterBox)->setChecked(composer.HideOwnMessages());
}

void RoomView::ShowInput() {
    const ChatComposer& composer = room_.composer();
    const std::string& text = composer.Input();
    const QString shown = FromGbk(text);
    // An unchanged text returns early and keeps the user's caret and selection as they are.
    if (shown == input_->toPlainText())
        return;
    // Stops the textChanged signal from setPlainText reaching the composer again through
    // InputEdited.
    showingInput_ = true;
    input_->setPlainText(shown);
    QTextCursor cursor = input_->textCursor();
    // The composer keeps its selection as GBK byte offsets, so both ends are converted to UTF-16
    // positions.
    cursor.setPosition(Utf16Offset(text, composer.SelectionStart()));
    cursor.setPosition(Utf16Offset(text, composer.SelectionEnd()), QTextCursor::KeepAnchor);
    input_->setTextCursor(cursor);
    input_->ensureCursorVisible();
    showingInput_ = false;
}

void RoomView::ShowEnterHint() {
    // The hint appears only for host level and above, because only there does plain Enter insert a
    // line break.
    input_->setPlaceholderText(state_.ownLevel >= kHostLevel ? tr("Enter 换行，Ctrl+Enter 发送")
                                                             : QString());
}

void RoomView::InputEdited() {
    if (!showingInput_)
        room_.composer().SetInput(ToGbk(input_->toPlainText()));
}

bool RoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_->viewport() && event->type() == QEvent::MouseButtonDblClick)
        return true; // double-clicks select nothing in the input box
    if (watched != input_)
        return QObject::eventFilter(watched, event);

    QString typed;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Hosts and managers write several lines; Ctrl+Enter sends for everyone.
            if (state_.ownLevel < kHostLevel || key->modifiers().testFlag(Qt::ControlModifier)) {
                Send();
                return true;
            }
            // For hosts and above, a plain Enter goes on to the box, which inserts a line break.
            return false;
        }
        typed = key->text();
    } else if (event->type() == QEvent::InputMethod) {
        typed = static_cast<QInputMethodEvent*>(event)->commitString();
    }
    // Keys with no printable text, such as arrows or control keys, are left to the box's normal
    // handling.
    if (typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    // Let the box insert the character first, then complete what stands before the caret.
    const QString before = input_->toPlainText();
    // Delivers the event to the box's own handler directly. Returning true afterwards keeps it
    // from being handled a second time.
    static_cast<QObject*>(input_)->event(event);
    Typed(typed, before);
    return true;
}

void RoomView::Typed(const QString& typed, const QString& before) {
    const QString now = input_->toPlainText();
    // Completes only when the keystroke changed the text and the caret stands at its end; typing
    // in the middle completes nothing.
    if (now == before || input_->textCursor().position() != now.size())
        return;
    const std::string bytes = ToGbk(typed);
    // Only the last GBK byte of the typed text reaches the composer; for an ASCII character that
    // byte is the character itself.
    room_.composer().CompleteWord(bytes.back());
}

void RoomView::Send() {
    room_.composer().Send();
    // Focus returns to the input box, which a click on the send button would otherwise leave.
    input_->setFocus();
}

void RoomView::ChooseColour() {
    // The dialog opens on the composer's present colour. Cancel gives an invalid colour and
    // changes nothing.
    const QColor chosen = QColorDialog::getColor(ToQColor(room_.composer().Colour()), &window_);
    if (!chosen.isValid())
        return;
    room_.composer().ChooseColour({static_cast<std::uint8_t>(chosen.red()),
                                   static_cast<std::uint8_t>(chosen.green()),
                                   static_cast<std::uint8_t>(chosen.blue())});
}

void RoomView::BindAccountButtons() {
    PictureButton* profile = window_.button(layout::kProfileButton);
    profile->setEnabled(session_.ProfileButtonEnabled());
    // The profile button follows the session's enabled state from now on, starting from its
    // present value.
    connect(&session_, &Session::profileButtonEnabledChanged, profile, &QWidget::setEnabled);
    connect(profile, &QAbstractButton::clicked, this, [this] { OpenRegistration(true); });
    connect(window_.button(layout::kRegisterButton), &QAbstractButton::clicked, this,
            [this] { OpenRegistration(false); });
}

void RoomView::OpenRegistration(bool profile) {
    std::unique_ptr<RegistrationFlow> flow =
        profile ? session_.RequestProfile() : session_.CreateRegistration();
    // A null flow from the session means there is nothing to show, so no dialog opens.
    if (!flow)
        return;
    auto* dialog = new RegistrationDialog(std::move(flow), &window_);
    // The dialog deletes itself when it closes; open() shows it window-modal without blocking.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void RoomView::BindWhiteboard() {
    connect(window_.button(layout::kBoardOpenButton), &QAbstractButton::clicked, this,
            &RoomView::OpenWhiteboard);
    connect(window_.button(layout::kBoardHideButton), &QAbstractButton::clicked, this,
            &RoomView::HideWhiteboard);
    // Leaving the room closes the whiteboard first: the right is given up before the goodbye.
    connect(&window_, &MainWindow::closing, this, [this] {
        // The closing signal reaches here before the session shuts down, so the board window
        // closes first.
        if (whiteboardWindow_)
            whiteboardWindow_->close();
    });
}

void RoomView::OpenWhiteboard() {
    if (whiteboardWindow_) {
        // An existing board window is restored, which also undoes the minimising done by
        // HideWhiteboard.
        whiteboardWindow_->showNormal();
        whiteboardWindow_->raise();
        whiteboardWindow_->activateWindow();
        return;
    }
    auto* board =
        new WhiteboardWindow(room_.whiteboard(), &window_, InfIniPath(window_.dataRoot()));
    board->setAttribute(Qt::WA_DeleteOnClose);
    whiteboardWindow_ = board;
    // Picture update requests go to UpdateRoomPicture with the room's files, the desktop tools and
    // both windows.
    connect(board, &WhiteboardWindow::pictureUpdateRequested, this,
            [this, board](int number, bool fromScreenshot) {
                UpdateRoomPicture(room_.files(), number, fromScreenshot, tools_, {&window_, board},
                                  board);
            });
    board->show();
    // The engine learns the board is open only after its window is showing.
    room_.whiteboard().OpenWindow();
}

void RoomView::HideWhiteboard() {
    // The engine hides the board, and the window is only minimised, so OpenWhiteboard brings back
    // the same window.
    room_.whiteboard().HideBoard();
    if (whiteboardWindow_)
        whiteboardWindow_->showMinimized();
}

WhiteboardWindow* RoomView::whiteboardWindow() const {
    return whiteboardWindow_;
}

void RoomView::ShowBoardTextLine(const std::string& line) {
    // Lines arriving while no board window exists are dropped.
    if (whiteboardWindow_)
        whiteboardWindow_->AddTextLine(FromGbk(line));
}

} // namespace kestrel
