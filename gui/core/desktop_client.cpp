/*
 * Runs the client through three stages: Start opens the login dialog, its acceptance leads to
 * ShowRoomList, and that dialog's acceptance leads to EnterRoom. Each cancel emits finished. The
 * two dialogs delete themselves on close and are tracked through QPointer. The main window and
 * RoomView belong to unique_ptrs. The session and room share state_, and the room reaches the
 * window's board text through the nested Subsystems hook while view_ exists.
 */
#include "gui/core/desktop_client.h"

#include "engine/room/skins.h"
#include "gui/core/registration_dialog.h"
#include "gui/room/main_window.h"
#include "gui/room/room_view.h"
#include "net/gbk_qt.h"
#include "platform/data_root.h"
#include "protocol/core/config_file.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace kestrel {

DesktopClient::DesktopClient(ClientOptions options, PromptPort& prompts, EngineClock& clock,
                             QObject* parent)
    : QObject(parent), options_(std::move(options)), prompts_(prompts), clock_(clock),
      subsystems_(*this), session_(state_, prompts_, room_, subsystems_, roomHooks_, clock_),
      room_(state_, session_, prompts_, subsystems_, clock_), vault_(options_.passwordKey),
      remembered_(InfIniPath(options_.dataRoot).string(), vault_),
      loginFlow_(state_, session_.account(), prompts_, clock_, remembered_),
      serverLinks_(options_.dataRoot, state_, prompts_, options_.tlsPortShift) {
    // Expelled or the server stopped: the message was shown, the window closes.
    connect(&session_, &Session::sessionEnded, this, [this] {
        // Once the main window is open, closing it leads to finished through its closing handler;
        // before that, finished is emitted directly.
        if (window_)
            window_->close();
        else
            emit finished();
    });
    // Connections are made in the background; the windows stay live and the cursor shows the
    // wait.
    connect(&session_, &Session::busyChanged, this, [](bool busy) {
        // Each busy period pushes one override cursor and its end pops it, so the two must stay
        // paired.
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

DesktopClient::~DesktopClient() {
    // A session still busy at teardown has one override cursor left pushed, and it is popped here.
    if (session_.Busy())
        QApplication::restoreOverrideCursor();
    // Cutting the session's signals first keeps the handlers above from running against
    // half-destroyed members.
    session_.disconnect(this);
    // The view is reset before the window it was built on.
    view_.reset();
    window_.reset();
    // The dialogs delete themselves on close, and their QPointers are then null, so these deletes
    // only affect a dialog still open.
    delete login_;
    delete roomList_;
}

void DesktopClient::Start() {
    state_.portOffset = options_.portOffset;
    session_.ResetSession();
    room_.ResetSession();
    room_.whiteboard().SetDataRoot(options_.dataRoot);
    room_.media().SetDataRoot(options_.dataRoot);
    room_.files().SetDataRoot(options_.dataRoot);
    room_.files().SetDesktop(options_.desktopOpen ? options_.desktopOpen : &systemOpen_);
    // The server option, when not empty, goes to the login dialog and replaces the remembered
    // server.
    login_ = new LoginDialog(loginFlow_, serverLinks_, options_.dataRoot, options_.server);
    login_->setAttribute(Qt::WA_DeleteOnClose);
    connect(login_, &LoginDialog::registerRequested, this, [this] {
        // The registration dialog is a child of the login dialog, so it closes along with the
        // login dialog.
        auto* dialog = new RegistrationDialog(session_.CreateRegistration(), login_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    connect(login_, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            ShowRoomList();
        else
            emit finished();
    });
    login_->open();
}

void DesktopClient::ShowRoomList() {
    roomList_ = new RoomListDialog(session_, state_.rooms);
    roomList_->setAttribute(Qt::WA_DeleteOnClose);
    connect(roomList_, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            EnterRoom();
        else
            emit finished();
    });
    roomList_->open();
}

void DesktopClient::EnterRoom() {
    // What the last run left behind (screenshots, archives) goes before the room starts.
    room_.files().CleanTemporaryFiles();
    window_ = std::make_unique<MainWindow>(options_.dataRoot);
    ConfigFile ini;
    ini.Open(InfIniPath(options_.dataRoot).string());
    // The saved layout and the room name (converted from GBK) are applied before the window is
    // shown.
    window_->ApplyLayout(ReadWindowSettings(ini), FromGbk(state_.roomName));
    // Every channel of the visit follows the link the login took.
    window_->ShowEncryption(state_.link.Encrypted() ? state_.link.acceptedFingerprint : QString());
    room_.files().SetAutoOpen(ReadAutoOpen(ini));
    connect(window_.get(), &MainWindow::autoOpenChosen, &room_.files(), &FileSharing::SetAutoOpen);
    // Without a mediaDevices function, no media settings are read or offered, and the room has no
    // voice or video.
    if (options_.mediaDevices) {
        UseMediaSettings(ReadMediaSettings(ini));
        window_->SetDeviceLister(options_.deviceLists);
        connect(window_.get(), &MainWindow::mediaSettingsChosen, this,
                &DesktopClient::UseMediaSettings);
    }
    // The view needs the window, room, session and state, so it is built after the window is
    // configured.
    view_ = std::make_unique<RoomView>(*window_, room_, session_, state_, options_.tools);
    connect(window_.get(), &MainWindow::closing, this, [this] {
        // The session is shut down before finished is emitted, so whoever handles finished finds
        // it already stopped.
        session_.Shutdown();
        emit finished();
    });
    window_->show();
    window_->chatInput()->setFocus();
    // The session starts only after the window and view exist, so the records it hands on have
    // somewhere to go.
    session_.StartSession();
}

void DesktopClient::UseMediaSettings(const MediaSettings& settings) {
    room_.media().SetLowLatency(settings.lowLatency);
    room_.media().SetDevices(options_.mediaDevices(settings));
}

void DesktopClient::Subsystems::BoardTextLine(const std::string& line) {
    // Lines that arrive before the room view exists are dropped.
    if (client_.view_)
        client_.view_->ShowBoardTextLine(line);
}

} // namespace kestrel
