// Saves pictures of the desktop client (login, the login counting down, registration, room list,
// a room with chat, the room made larger, About, personal settings, the input and room-settings
// dialogs, a warning, an information and a question box, the whiteboard with drawings and with
// the chess opening, the capture overlay with its hint, the sender's whiteboard after it
// replaced a room picture, a received document's line in the chat, a transfer's progress over a
// slow line, a room receiving video, the tip naming who holds the voice floor, login, a room
// and personal settings in English, the certificate question and warning in both languages, and
// a room reached over TLS with its lock and the lock's tip) for review: kestrel_screenshots OUTDIR.
// A room server runs in this process on a temporary data folder; sample users log in through the
// real windows and chat, so what is pictured is what users see.
#include "engine/core/event_wait.h"
#include "engine/core/known_servers.h"
#include "engine/core/link_security.h"
#include "engine/media/real_devices.h"
#include "engine/whiteboard/whiteboard.h"
#include "gui/chat/chat_view.h"
#include "gui/chat/room_settings_dialog.h"
#include "gui/core/desktop_client.h"
#include "gui/core/login_dialog.h"
#include "gui/core/registration_dialog.h"
#include "gui/core/room_list_dialog.h"
#include "gui/core/ui_language.h"
#include "gui/files/file_share_dialog.h"
#include "gui/media/video_widget.h"
#include "gui/room/about_dialog.h"
#include "gui/room/main_window.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/room/room_view.h"
#include "gui/whiteboard/board_text_widget.h"
#include "gui/whiteboard/update_picture_dialog.h"
#include "gui/whiteboard/whiteboard_window.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/input_dialog.h"
#include "gui/widgets/picture_button.h"
#include "gui/widgets/widget_prompts.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "platform/files/screen_grab.h"
#include "platform/media/wav.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "server/core/password.h"
#include "server/core/room_server.h"
#include "server/core/tls_identity.h"
#include "server/store/sqlite_store.h"
#include "tests/support/modal.h"
#include "tests/support/pulse_daemon.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace kestrel;

constexpr int kPortOffset = 23000;
constexpr int kWaitMs = 10000;

bool WaitUntil(const std::function<bool()>& done) {
    return RunEventsUntil(done, kWaitMs);
}

bool Save(const QPixmap& picture, const QString& path) {
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

struct SampleUser {
    const char* name;
    int image;
    int level;
};
constexpr SampleUser kUsers[] = {
    {"阿明", 0, 0}, {"小燕", 1, 30}, {"王老师", 7, 80}, {"丽丽", 9, 0}, {"Tom", 8, 0}};
// Joins last, with the English interface.
constexpr SampleUser kEnglishUser = {"Anna", 5, 0};
// Alone on a server of its own that serves TLS, at this port offset.
constexpr SampleUser kEncryptedUser = {"小雪", 11, 0};
// Its TLS ports stay below the ephemeral ports the system hands out to connections.
constexpr int kEncryptedPortOffset = 20000;

std::string Password(const SampleUser& user) {
    return std::string("pw-") + std::to_string(user.image);
}

void AddAccount(server::SqliteStore& store, const SampleUser& user, const server::HashCost& cost) {
    server::Account account;
    account.name = Gbk(user.name);
    account.image = user.image;
    account.sex = Gbk(user.image % 2 ? "女" : "男");
    account.company = Gbk("红星科技");
    account.passwordHash = server::HashPassword(Password(user), cost);
    store.CreateAccount(account);
    for (int room = 0; room < kRoomCount; ++room)
        store.SetLevel(account.name, room, user.level);
}

// The tip that is showing, drawn over `window` where it stands.
QPixmap WithTip(QWidget* window) {
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    if (!tip)
        return {};
    const QPoint at = tip->pos() - window->pos();
    QPixmap picture(
        window->size().expandedTo(QSize(at.x() + tip->width(), at.y() + tip->height())) *
        window->devicePixelRatioF());
    picture.setDevicePixelRatio(window->devicePixelRatioF());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, window->grab());
    painter.drawPixmap(at, tip->grab());
    painter.end();
    return picture;
}

// One second of a quiet 440 Hz tone as an 8 kHz mono 8-bit WAV: the sample users' microphone,
// so that no sound device is needed.
void WriteToneWav(const std::filesystem::path& path) {
    constexpr int kRate = 8000;
    QByteArray samples(kRate, '\0');
    for (int i = 0; i < kRate; ++i)
        samples[i] = static_cast<char>(128 + 20 * std::sin(2 * M_PI * 440 * i / kRate));
    QFile file(QString::fromStdString(path.string()));
    if (file.open(QIODevice::WriteOnly))
        file.write(media::ChannelWavHeader(static_cast<std::uint32_t>(samples.size())) + samples);
}

// The chosen devices with the WAV microphone and speaker and the synthetic camera, so that the
// pictures look the same on every machine.
ClientOptions::MediaDevicesFor FileDevices(const std::filesystem::path& root) {
    WriteToneWav(root / "tone.wav");
    return [root](MediaSettings settings) {
        settings.camera = "synthetic";
        MediaDevices devices = RealMediaDevices(settings, root);
        devices.microphone =
            media::WavFileInput(QString::fromStdString((root / "tone.wav").string()));
        devices.speaker =
            media::WavFileOutput(QString::fromStdString((root / "heard.wav").string()));
        return devices;
    };
}

// Received documents stay where they were kept: no program is started during the shots.
class NoDesktopOpen : public files::DesktopOpenPort {
public:
    void Open(const std::filesystem::path&, Done done) override {
        done({files::DesktopOpening::Result::Opened, 0});
    }
};

// Every port of the server again at kSlowLineOffset, with file downloads held to a slow line's
// pace, so that a transfer's progress can be seen on loopback.
constexpr int kSlowLineOffset = 24000;
constexpr int kSlowLineBytesPerTick = 4000; // every 50 ms: 80 KB/s
class SlowLine {
public:
    bool Listen() {
        for (const Channel channel :
             {Channel::Text, Channel::Audio, Channel::Account, Channel::Video, Channel::Whiteboard,
              Channel::FileUpload, Channel::FileDownload})
            for (int room = 0; room < (channel == Channel::Account ? 1 : kRoomCount); ++room) {
                auto* listener = new QTcpServer(&owner_);
                if (!listener->listen(QHostAddress::LocalHost,
                                      PortFor(channel, room, kSlowLineOffset)))
                    return false;
                const int upstream = PortFor(channel, room, kPortOffset);
                const bool slow = channel == Channel::FileDownload;
                QObject::connect(listener, &QTcpServer::newConnection, [=, this] {
                    while (QTcpSocket* near = listener->nextPendingConnection())
                        Join(near, upstream, slow);
                });
            }
        return true;
    }

private:
    void Join(QTcpSocket* near, int upstream, bool slow) {
        near->setParent(&owner_);
        auto* far = new QTcpSocket(&owner_);
        auto* held = new QByteArray;
        auto* pace = new QTimer(far);
        pace->setInterval(50);
        QObject::connect(pace, &QTimer::timeout, far, [near, far, held, pace] {
            near->write(held->left(kSlowLineBytesPerTick));
            held->remove(0, kSlowLineBytesPerTick);
            if (held->isEmpty()) {
                pace->stop();
                if (far->state() == QAbstractSocket::UnconnectedState)
                    near->disconnectFromHost();
            }
        });
        QObject::connect(near, &QTcpSocket::readyRead, far,
                         [near, far] { far->write(near->readAll()); });
        QObject::connect(far, &QTcpSocket::connected, near,
                         [near, far] { far->write(near->readAll()); });
        QObject::connect(far, &QTcpSocket::readyRead, near, [near, far, held, pace, slow] {
            if (!slow) {
                near->write(far->readAll());
                return;
            }
            held->append(far->readAll());
            pace->start();
        });
        QObject::connect(far, &QTcpSocket::disconnected, near, [near, pace] {
            if (!pace->isActive())
                near->disconnectFromHost();
        });
        QObject::connect(near, &QTcpSocket::disconnected, far, [far, held] {
            far->disconnectFromHost();
            held->clear();
        });
        QObject::connect(far, &QObject::destroyed, [held] { delete held; });
        far->connectToHost(QHostAddress::LocalHost, upstream);
    }

    QObject owner_;
};

// One client of a sample user, with its own data folder.
class Client {
public:
    Client(const QTemporaryDir& base, const SampleUser& user, int portOffset = kPortOffset)
        : user_(user) {
        root_ = base.filePath(QString::number(user.image)).toStdString();
        SeedDataRoot(root_, InstalledDefaultsDir());
        ClientOptions options;
        options.dataRoot = root_;
        options.portOffset = portOffset;
        options.server = QStringLiteral("127.0.0.1");
        options.passwordKey = root_ / "login.key";
        options.mediaDevices = FileDevices(root_);
        options.deviceLists = MachineDeviceLists;
        // The file dialog picks the user's sample document.
        options.tools.chooseFile = [this](QWidget*, const QString&) { return SharedFile(); };
        options.desktopOpen = &noOpen_;
        client_ = std::make_unique<DesktopClient>(std::move(options), prompts_, clock_);
        client_->Start();
        LoginDialog* login = client_->loginDialog();
        login->nameBox()->setCurrentText(QString::fromUtf8(user.name));
        login->passwordEdit()->setText(QString::fromStdString(Password(user)));
    }

    DesktopClient& client() { return *client_; }
    const std::filesystem::path& root() const { return root_; }

    bool LogIn() {
        client_->loginDialog()->okButton()->click();
        return WaitUntil([this] { return client_->roomListDialog() != nullptr; });
    }
    // Presses the room list's enter button: the main window opens.
    bool PressEnter() {
        for (QPushButton* button : client_->roomListDialog()->findChildren<QPushButton*>())
            if (button->text() ==
                QCoreApplication::translate("kestrel::RoomListDialog", "进入房间"))
                button->click();
        return client_->mainWindow() != nullptr;
    }
    bool Enter() {
        return PressEnter() && WaitUntil([this] { return client_->state().enterConfirmed; });
    }
    // Opens the whiteboard window with the main window's button.
    // Opens the whiteboard and waits for its channel: a board sent before it is connected would
    // go nowhere.
    WhiteboardWindow* OpenBoard() {
        bool connected = false;
        const QMetaObject::Connection watch =
            QObject::connect(&board(), &Whiteboard::channelFinished,
                             [&connected](bool success) { connected = success; });
        client_->mainWindow()->button(layout::kBoardOpenButton)->click();
        const bool opened = WaitUntil([&] { return connected; });
        QObject::disconnect(watch);
        return opened ? client_->roomView()->whiteboardWindow() : nullptr;
    }
    Whiteboard& board() { return client_->room().whiteboard(); }
    FileSharing& files() { return client_->room().files(); }
    std::filesystem::path SharedFile() const { return root_ / "会议纪要.doc"; }
    Media& media() { return client_->room().media(); }
    MainWindow* window() { return client_->mainWindow(); }
    void Press(layout::Control id) { client_->mainWindow()->button(id)->click(); }
    void Say(const QString& text, int action = 0) {
        MainWindow* window = client_->mainWindow();
        window->actionList()->setCurrentIndex(action);
        emit window->actionList()->activated(action);
        window->chatInput()->setPlainText(text);
        window->button(layout::kSendButton)->click();
    }

private:
    SampleUser user_;
    std::filesystem::path root_;
    WidgetPrompts prompts_;
    SystemClock clock_;
    NoDesktopOpen noOpen_;
    std::unique_ptr<DesktopClient> client_;
};

// The board's holder answers "Yes" when asked to update the other clients.
void AnswerYes() {
    testing::OnNextModal([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Yes)->click();
    });
}

void Place(Whiteboard& board, int tool, int x, int y) {
    board.ArmTool(tool);
    board.Place(x, y, Whiteboard::Button::Left);
    board.TrackingFinished();
}

// A circle or rectangle, selected near its top edge and stretched to `box` as a user drags it.
void Shape(Whiteboard& board, int tool, const BoardRect& box) {
    Place(board, tool, box.left, box.top);
    board.SelectAt(box.left + 50, box.top + 10);
    board.SetTracker(box);
    board.TrackingFinished();
}

void Line(Whiteboard& board, QPoint from, QPoint to) {
    board.ArmTool(board_tool::kLine);
    board.Place(from.x(), from.y(), Whiteboard::Button::Left);
    board.Place(to.x(), to.y(), Whiteboard::Button::Left);
}

void Write(Whiteboard& board, int x, int y, const char* text) {
    board.ArmTool(board_tool::kText);
    board.CommitText(x, y, Gbk(text));
}

int DrawnSlots(const Whiteboard& board) {
    int drawn = 0;
    for (const BoardObject& object : board.model().Slots())
        drawn += object.Drawn();
    return drawn;
}

// One user takes the whiteboard right, draws a plan with every kind of object and sends it; a
// second user's window shows it arrive. Then chess: the start, the opening and a first move.
bool ShootWhiteboard(Client& holder, Client& viewer, Client& talker, const QString& out) {
    WhiteboardWindow* window = holder.OpenBoard();
    WhiteboardWindow* seen = viewer.OpenBoard();
    if (!window || !seen) {
        std::fprintf(stderr, "whiteboard: a channel did not connect\n");
        return false;
    }
    Whiteboard& board = holder.board();
    window->button(WhiteboardWindow::kRequestRight)->click();
    if (!WaitUntil([&] { return board.HoldsRight(); })) {
        std::fprintf(stderr, "whiteboard: the right was not granted\n");
        return false;
    }

    Write(board, 22, 12, "本周计划");
    Shape(board, board_tool::kRectangle, {20, 36, 200, 150});
    Write(board, 40, 58, "1. 需求评审");
    Write(board, 40, 88, "2. 原型设计");
    Write(board, 40, 118, "3. 测试计划");
    Line(board, {200, 93}, {262, 93});
    Shape(board, board_tool::kCircle, {262, 40, 412, 146});
    Place(board, 8, 313, 69); // a light bulb inside the circle
    Line(board, {20, 180}, {470, 180});
    Place(board, 2, 30, 200); // done
    Write(board, 86, 215, "评审通过");
    Place(board, 3, 30, 262); // not done
    Write(board, 86, 277, "接口未定");
    Place(board, 11, 250, 200); // a clock
    Write(board, 306, 215, "下午三点开会");
    Place(board, 13, 250, 262); // a person
    Write(board, 306, 277, "王老师主持");
    Place(board, 4, 420, 330); // a star, selected last
    window->button(WhiteboardWindow::kSendBoard)->click();
    const int objects = DrawnSlots(board);
    talker.Say(QStringLiteral("白板上是本周的计划，大家看一下"));
    viewer.Say(QStringLiteral("收到，三点见"));
    if (!WaitUntil([&] {
            return DrawnSlots(viewer.board()) == objects &&
                   !window->textView()->lines()[1].isEmpty();
        })) {
        std::fprintf(stderr, "whiteboard: %d of %d objects arrived\n", DrawnSlots(viewer.board()),
                     objects);
        return false;
    }
    bool ok = Save(window->grab(), out + QStringLiteral("/whiteboard.png"));
    ok &= Save(seen->grab(), out + QStringLiteral("/whiteboard_received.png"));

    // Four sends fit in one 12-second window; start the next one as its timer would.
    holder.client().room().RateWindowTick();
    AnswerYes();
    window->boardMenu()->actions()[1]->trigger(); // 中国象棋
    AnswerYes();
    window->boardMenu()->actions()[2]->trigger(); // 中国象棋开局
    // The red cannon moves to the centre file.
    board.SelectAt(299, 301);
    board.SetTracker({170, 291, 170 + 32, 291 + 32});
    board.TrackingFinished();
    window->button(WhiteboardWindow::kSendBoard)->click();
    if (!WaitUntil(
            [&] { return viewer.board().IsChess() && viewer.board().model().Slot(25).x == 170; })) {
        std::fprintf(stderr, "whiteboard: the chess move did not arrive\n");
        return false;
    }
    ok &= Save(window->grab(), out + QStringLiteral("/whiteboard_chess.png"));
    ok &= Save(seen->grab(), out + QStringLiteral("/whiteboard_chess_received.png"));
    return ok;
}

// Voice and video between two clients through the server: `me` takes the floor, sends its
// camera and gives the floor up again (the camera goes off, the local area is idle again); then
// `other` takes the floor and sends its camera, which `me`'s remote area shows.
bool ShootVideo(Client& me, Client& other, const QString& out) {
    const auto failed = [](const char* what) {
        std::fprintf(stderr, "video: %s\n", what);
        return false;
    };
    me.Press(layout::kVoiceStartButton);
    if (!WaitUntil([&] { return me.media().MayTalk(); }))
        return failed("the first speaker did not get the floor");
    me.Press(layout::kVideoStartButton);
    if (!WaitUntil([&] { return !me.window()->localVideo()->picture().isNull(); }))
        return failed("the local picture did not show");
    me.Press(layout::kVoiceStopButton);
    if (!WaitUntil([&] { return me.media().Floor() == FloorState::Listening; }))
        return failed("the floor was not given up");
    other.Press(layout::kVoiceStartButton);
    if (!WaitUntil([&] { return other.media().MayTalk(); }))
        return failed("the second speaker did not get the floor");
    other.Press(layout::kVideoStartButton);
    if (!WaitUntil([&] { return !me.window()->remoteVideo()->picture().isNull(); }))
        return failed("the remote picture did not arrive");
    return Save(me.window()->grab(), out + QStringLiteral("/main_window_video.png"));
}

// Settles the window system before the whole screen is grabbed.
void Settle() {
    RunEventsUntil([] { return false; }, 300);
}

// A host shares a document through the server; the shot is taken as the upload passes half-way,
// from inside the progress signal, with the dialog drawn over the main window where it stands.
// Another user of the room receives the document.
bool ShootFileShare(Client& host, Client& receiver, const QString& out) {
    MainWindow* window = host.window();
    window->showNormal();
    window->raise();
    {
        std::ofstream file(host.SharedFile(), std::ios::binary);
        for (int i = 0; i < 2'000'000; ++i)
            file.put(static_cast<char>(QRandomGenerator::global()->bounded(256)));
    }
    QString received;
    QObject::connect(&receiver.files(), &FileSharing::fileReceived,
                     [&received](const QString& path) { received = path; });

    host.Press(layout::kFilesButton);
    FileShareDialog* dialog = host.client().roomView()->fileShareDialog();
    if (!dialog)
        return false;
    dialog->move(window->geometry().topLeft() + QPoint(150, 160));
    bool ok = false;
    bool shot = false;
    QObject::connect(&host.files(), &FileSharing::progressChanged, window,
                     [&](const QString&, int percent) {
                         if (shot || percent < 50)
                             return;
                         shot = true;
                         QPixmap picture = window->grab();
                         QPainter painter(&picture);
                         painter.drawPixmap(dialog->pos() - window->pos(), dialog->grab());
                         painter.end();
                         ok = Save(picture, out + QStringLiteral("/file_share.png"));
                     });
    AnswerYes(); // "是要发送这个文件吗?"
    dialog->openButton()->click();
    ok &= WaitUntil([&] { return shot && !host.files().UploadPending(); });
    ok &= WaitUntil([&] { return received.endsWith(QStringLiteral(".doc")); });
    std::printf("received %s\n", qPrintable(received));
    dialog->hide();
    window->showMinimized();
    return ok;
}

// `client`'s main window, saved to `file` once `ready` holds, then minimised again.
bool ShootMainWindowWhen(Client& client, const std::function<bool(MainWindow&)>& ready,
                         const QString& file, const QString& out) {
    MainWindow* window = client.window();
    window->showNormal();
    if (!WaitUntil([&] { return ready(*window); }))
        return false;
    const bool ok = Save(window->grab(), out + QLatin1Char('/') + file);
    window->showMinimized();
    return ok;
}

// The line a received document leaves in the chat, with its links, in the receiver's window.
bool ShootReceivedDocument(Client& receiver, const QString& out) {
    return ShootMainWindowWhen(
        receiver,
        [](MainWindow& window) {
            return window.chatView()->toPlainText().contains(QStringLiteral("分享了文件"));
        },
        QStringLiteral("chat_received_document.png"), out);
}

// A member behind a slow line receives the same document: its progress bar part-way.
bool ShootSlowTransfer(Client& slow, const QString& out) {
    return ShootMainWindowWhen(
        slow,
        [](MainWindow& window) {
            const int value = window.transferProgress()->value();
            return value >= 30 && value <= 70;
        },
        QStringLiteral("transfer_progress.png"), out);
}

// While another holds the floor, `me` asks to talk: the tip under the button says who holds it.
// The tip is a window of its own, drawn over the main window where it stands.
bool ShootFloorHeld(Client& me, const QString& out) {
    me.Press(layout::kVoiceStartButton);
    if (!WaitUntil([] { return QToolTip::isVisible(); }))
        return false;
    const QPixmap picture = WithTip(me.window());
    const bool ok = !picture.isNull() && Save(picture, out + QStringLiteral("/floor_held.png"));
    QToolTip::hideText();
    return ok;
}

// The holder of the whiteboard right replaces a room picture with a part of the screen: the
// capture dialog over the grabbed screen takes a region of the main window and the whiteboard.
// The windows stay on the screen here, so that the preview shows them.
bool ShootPictureUpdate(Client& holder, const QString& out) {
    WhiteboardWindow* board = holder.client().roomView()->whiteboardWindow();
    if (!board)
        return false;
    files::SystemScreenGrab screen;
    auto* dialog = new UpdatePictureDialog(holder.files(), 6, screen, {}, board);
    dialog->show();
    testing::OnNextModal([](QWidget* capture) {
        const auto click = [capture](QPoint at) {
            QTest::mousePress(capture, Qt::LeftButton, {}, at);
            QTest::mouseRelease(capture, Qt::LeftButton, {}, at);
        };
        click({130, 90});
        QTest::mouseMove(capture, {400, 300});
        click({560, 420});
    });
    dialog->screenshotButton()->click();
    if (!WaitUntil([&] { return dialog->confirmButton()->isEnabled() && dialog->isVisible(); }))
        return false;
    Settle();
    const bool ok = Save(dialog->grab(), out + QStringLiteral("/update_picture.png"));
    dialog->close();
    return ok;
}

// The whiteboard right passes to a manager, who puts room picture 6 on the plain board and
// replaces it with a part of the screen chosen by press, drag and release: the capture overlay
// with its hint while the button is held, then the manager's own whiteboard with the new picture
// on its button and on the board as soon as the upload went out.
bool ShootSentPicture(Client& holder, Client& manager, const QString& out) {
    WhiteboardWindow* board = manager.client().roomView()->whiteboardWindow();
    if (!board)
        return false;
    holder.client().roomView()->whiteboardWindow()->button(WhiteboardWindow::kGiveUpRight)->click();
    board->button(WhiteboardWindow::kRequestRight)->click();
    if (!WaitUntil([&] { return manager.board().HoldsRight(); })) {
        std::fprintf(stderr, "sent picture: the right was not granted\n");
        return false;
    }
    manager.client().room().RateWindowTick();
    AnswerYes();
    board->boardMenu()->actions()[0]->trigger(); // 白板操作: back to the plain board
    Place(manager.board(), 6, 150, 40);
    Write(manager.board(), 150, 250, "新的第 6 张图片");
    board->button(WhiteboardWindow::kSendBoard)->click();
    board->showNormal();
    board->raise();
    Settle();

    files::SystemScreenGrab screen;
    auto* dialog = new UpdatePictureDialog(manager.files(), 6, screen, {}, board);
    dialog->show();
    bool overlay = false;
    testing::OnNextModal([&](QWidget* capture) {
        QTest::mousePress(capture, Qt::LeftButton, {}, {240, 160});
        const QPoint to(560, 420);
        QMouseEvent drag(QEvent::MouseMove, QPointF(to), capture->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(capture, &drag);
        overlay = Save(capture->grab(), out + QStringLiteral("/capture_overlay.png"));
        QTest::mouseRelease(capture, Qt::LeftButton, {}, to);
    });
    dialog->screenshotButton()->click();
    if (!WaitUntil([&] { return dialog->confirmButton()->isEnabled() && dialog->isVisible(); })) {
        std::fprintf(stderr, "sent picture: no region was chosen\n");
        return false;
    }
    bool updated = false;
    QObject::connect(&manager.files(), &FileSharing::pictureUpdated, board,
                     [&updated](int number) { updated |= number == 6; });
    AnswerYes(); // "是要发送这个文件吗?"
    dialog->confirmButton()->click();
    if (!WaitUntil([&] { return updated; })) {
        std::fprintf(stderr, "sent picture: the upload did not finish\n");
        return false;
    }
    Settle();
    return overlay && Save(board->grab(), out + QStringLiteral("/whiteboard_picture_sent.png"));
}

// The administration dialogs and one message box of each kind, over the main window.
bool ShootPrompts(QWidget* window, const QString& out) {
    WidgetPrompts prompts;
    InputDialog input(Gbk("请输入警告内容"), nullptr, prompts, window);
    input.edit()->setText(QStringLiteral("请注意发言"));
    input.show();
    bool ok = Save(input.grab(), out + QStringLiteral("/input_dialog.png"));
    input.hide();
    RoomSettingsDialog roomSettings(nullptr, prompts, window);
    roomSettings.show();
    ok &= Save(roomSettings.grab(), out + QStringLiteral("/room_settings.png"));
    roomSettings.hide();

    const auto shoot = [&](const char* name, const std::function<void()>& show) {
        testing::OnNextModal([&ok, &out, name](QWidget* box) {
            ok &= Save(box->grab(), out + QStringLiteral("/%1.png").arg(QLatin1String(name)));
            box->close();
        });
        show();
    };
    shoot("message_warning", [&] { prompts.Warn(Gbk("密码不正确")); });
    shoot("message_information", [&] { prompts.Inform(Gbk("资料更改成功!")); });
    shoot("message_question", [&] { prompts.Question(Gbk("是要发送这个文件吗?")); });
    return ok;
}

// A login with a wrong password, pictured while the window counts down to the failure.
bool ShootLoginCountdown(const QTemporaryDir& base, const QString& out) {
    const SampleUser wrong{kUsers[1].name, 42, 0}; // a password that is not the user's
    Client client(base, wrong);
    client.client().loginDialog()->okButton()->click();
    QLabel* status = client.client().loginDialog()->statusLabel();
    if (!WaitUntil([&] { return status->text().contains(QStringLiteral("秒")); }))
        return false;
    return Save(client.client().loginDialog()->grab(),
                out + QStringLiteral("/login_countdown.png"));
}

} // namespace

// A user who chose English: the login window, the room and the personal settings.
bool ShootEnglish(const QTemporaryDir& base, const QString& out) {
    const UiTranslation english(true);
    Client anna(base, kEnglishUser);
    bool ok = Save(anna.client().loginDialog()->grab(), out + QStringLiteral("/login_en.png"));
    if (!anna.LogIn() || !anna.Enter())
        return false;
    MainWindow* window = anna.window();
    anna.Say(QStringLiteral("Hello everybody!"), 22);
    RunEventsUntil(
        [&] { return window->chatView()->toPlainText().contains(QStringLiteral("Hello")); },
        kWaitMs);
    ok &= Save(window->grab(), out + QStringLiteral("/main_window_en.png"));
    PersonalSettingsDialog settings(InfIniPath(anna.root()), "01", MachineDeviceLists(), window);
    settings.show();
    ok &= Save(settings.grab(), out + QStringLiteral("/personal_settings_en.png"));
    settings.hide();
    return ok;
}

// The certificate prompts in both languages: the question for a certificate no authority vouches
// for, and the refusal of one that changed, each over the main window.
bool ShootCertificates(const QTemporaryDir& base, QWidget* window, const QString& out) {
    WidgetPrompts prompts;
    const PromptsOver over(window);
    KnownServers known(base.filePath(QStringLiteral("known_servers")));
    TrustOnFirstUse judge(known, prompts, TrustOnFirstUse::FirstUse::Ask);
    const QString host = QStringLiteral("chat.example.org");
    const QString now =
        QStringLiteral("SHA256:a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");
    bool ok = true;
    const auto shoot = [&](const QString& name, QMessageBox::StandardButton answer) {
        testing::OnNextModal([&ok, &out, name, answer](QWidget* modal) {
            ok &= Save(modal->grab(), out + QStringLiteral("/%1.png").arg(name));
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(answer)->click();
        });
        judge.Trusts(host.toStdString(), 0, false, now);
    };
    for (const bool english : {false, true}) {
        const UiTranslation translation(english);
        shoot(english ? QStringLiteral("certificate_question_en")
                      : QStringLiteral("certificate_question"),
              QMessageBox::No);
    }
    QString error;
    ok &= known.Remember(
        host, 0,
        QStringLiteral("SHA256:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"),
        &error);
    for (const bool english : {false, true}) {
        const UiTranslation translation(english);
        shoot(english ? QStringLiteral("certificate_changed_en")
                      : QStringLiteral("certificate_changed"),
              QMessageBox::Ok);
    }
    return ok;
}

// A server of its own with TLS beside its plain ports: the user trusts its certificate and
// enters a room over TLS; the main window with its lock and the lock's tip.
bool ShootEncrypted(const QTemporaryDir& base, const server::HashCost& cost, const QString& out) {
    QString error;
    const auto identity = server::ResolveTlsIdentity(base.filePath(QStringLiteral("tls")),
                                                     std::nullopt, std::nullopt, &error);
    if (!identity) {
        std::fprintf(stderr, "tls: %s\n", qPrintable(error));
        return false;
    }
    server::SqliteStore store(base.filePath(QStringLiteral("tls-server")).toStdString());
    AddAccount(store, kEncryptedUser, cost);
    server::ServerOptions options;
    options.portOffset = kEncryptedPortOffset;
    options.files.folder = base.filePath(QStringLiteral("tls-files")).toStdString();
    options.tls.ports = server::TlsOptions::Ports::PlainAndTls;
    options.tls.context = server::ServerTlsContext::Load(*identity, &error);
    server::RoomServer roomServer(store, options);
    if (!options.tls.context || !roomServer.Listen(&error)) {
        std::fprintf(stderr, "tls server: %s\n", qPrintable(error));
        return false;
    }
    Client user(base, kEncryptedUser, kEncryptedPortOffset);
    // The certificate's first use is asked over the login window, itself modal.
    testing::OnNextModal(
        [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes)->click();
        },
        user.client().loginDialog());
    // Pictured as the window opens: the lock follows the link the login took, whatever the room's
    // channels meet afterwards.
    if (!user.LogIn() || !user.client().state().link.Encrypted() || !user.PressEnter()) {
        std::fprintf(stderr, "tls: no encrypted login\n");
        return false;
    }
    MainWindow* window = user.window();
    bool ok = Save(window->grab(), out + QStringLiteral("/main_window_lock.png"));
    QLabel* lock = window->lock();
    QToolTip::showText(lock->mapToGlobal(lock->rect().bottomLeft()), lock->toolTip(), lock);
    const QPixmap tipped = WithTip(window);
    ok &= !tipped.isNull() && Save(tipped, out + QStringLiteral("/main_window_lock_tip.png"));
    QToolTip::hideText();
    window->close();
    return ok;
}

// A scene that failed says so, so that the run's failure names it.
bool Reported(const char* scene, bool ok) {
    if (!ok)
        std::fprintf(stderr, "scene failed: %s\n", scene);
    return ok;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetProgramIdentity();
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel_screenshots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Voice and video need sound devices: a private daemon with a null sink and a pipe source,
    // started before anything asks Qt for devices.
    const test::PulseDaemon& sound = test::PulseDaemon::Instance();
    if (!sound.Running()) {
        std::fprintf(stderr, "no sound daemon: %s\n", qPrintable(sound.Error()));
        return 1;
    }
    QTemporaryDir base;

    // The server, with the sample users and their levels in every room.
    if (!server::InitPasswordHashing())
        return 1;
    const server::HashCost cost =
        server::HashCostFromEnvironment().value_or(server::InteractiveHashCost());
    server::SqliteStore store((base.filePath(QStringLiteral("server"))).toStdString());
    std::vector<SampleUser> accounts(std::begin(kUsers), std::end(kUsers));
    accounts.push_back(kEnglishUser);
    for (const SampleUser& user : accounts)
        AddAccount(store, user, cost);
    server::ServerOptions options;
    options.portOffset = kPortOffset;
    options.files.folder = base.filePath(QStringLiteral("files")).toStdString();
    server::RoomServer roomServer(store, options);
    QString error;
    if (!roomServer.Listen(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }

    bool ok = true;
    std::vector<std::unique_ptr<Client>> others;
    Client me(base, kUsers[0]);
    LoginDialog* login = me.client().loginDialog();
    ok &= Save(login->grab(), out + QStringLiteral("/login.png"));
    login->registerButton()->click();
    if (auto* registration = login->findChild<RegistrationDialog*>()) {
        ok &= Save(registration->grab(), out + QStringLiteral("/registration.png"));
        registration->reject();
    }
    ok &= Reported("LoginCountdown", ShootLoginCountdown(base, out));
    if (!me.LogIn())
        return 1;
    ok &= Save(me.client().roomListDialog()->grab(), out + QStringLiteral("/room_list.png"));

    // The last sample user is behind a slow line.
    SlowLine slowLine;
    if (!slowLine.Listen()) {
        std::fprintf(stderr, "slow line: a port is taken\n");
        return 1;
    }
    for (std::size_t i = 1; i < std::size(kUsers); ++i) {
        auto other = std::make_unique<Client>(
            base, kUsers[i], i + 1 == std::size(kUsers) ? kSlowLineOffset : kPortOffset);
        if (!other->LogIn() || !other->Enter())
            return 1;
        other->client().mainWindow()->showMinimized();
        others.push_back(std::move(other));
    }
    if (!me.Enter())
        return 1;
    MainWindow* window = me.client().mainWindow();
    others[0]->Say(QStringLiteral("大家好，今晚八点开始讨论。"));
    me.Say(QStringLiteral("收到 <b>not bold</b>"), 20);
    others[1]->Say(QStringLiteral("资料已经放在文件管理里了"));
    others[2]->Say(QStringLiteral("欢迎新朋友！"), 22);
    RunEventsUntil(
        [&] { return window->chatView()->toPlainText().contains(QStringLiteral("欢迎新朋友")); },
        kWaitMs);
    window->chatInput()->setPlainText(QStringLiteral("你好，"));

    for (const char* code : {"01", "02", "03"}) {
        window->ApplySkin(true, code);
        ok &= Save(window->grab(), out + QStringLiteral("/main_window_%1.png").arg(code));
    }
    window->ApplySkin(false);
    // Made larger: the chat and roster grow, the input row and buttons follow the edges.
    const QSize designed = window->size();
    window->resize(1100, 760);
    ok &= Save(window->grab(), out + QStringLiteral("/main_window_resized.png"));
    window->resize(designed);

    AboutDialog about(me.root(), window);
    about.show();
    ok &= Save(about.grab(), out + QStringLiteral("/about.png"));
    about.hide();

    PersonalSettingsDialog settings(InfIniPath(me.root()), "01", MachineDeviceLists(), window);
    settings.show();
    ok &= Save(settings.grab(), out + QStringLiteral("/personal_settings.png"));
    settings.hide();
    ok &= Reported("Prompts", ShootPrompts(window, out));

    ok &= Reported("Whiteboard", ShootWhiteboard(me, *others[0], *others[1], out));
    ok &= Reported("PictureUpdate", ShootPictureUpdate(me, out));
    ok &= Reported("SentPicture", ShootSentPicture(me, *others[0], out));
    ok &= Reported("FileShare", ShootFileShare(*others[1], *others[0], out));
    ok &= Reported("ReceivedDocument", ShootReceivedDocument(*others[0], out));
    ok &= Reported("SlowTransfer", ShootSlowTransfer(*others[3], out));
    // Not the slow user: its video stays closed while its slow download runs.
    ok &= Reported("Video", ShootVideo(me, *others[2], out));
    ok &= Reported("FloorHeld", ShootFloorHeld(me, out));
    ok &= Reported("English", ShootEnglish(base, out));
    ok &= Reported("Certificates", ShootCertificates(base, window, out));
    ok &= Reported("Encrypted", ShootEncrypted(base, cost, out));

    // The whole screen, once the window system has drawn the window with its rounded outline.
    window->raise();
    window->activateWindow();
    QTimer::singleShot(300, &app, [&] {
        ok &= Save(window->screen()->grabWindow(0), out + QStringLiteral("/screen.png"));
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
