// One run of the desktop client: the login window, the room list, then the main window in the
// chosen room until it closes. Owns the session, the room logic and the windows; prompts and
// time come from outside, so tests can answer the one and drive the other.
#pragma once

#include "engine/core/login_flow.h"
#include "engine/core/remembered_logins.h"
#include "engine/core/session.h"
#include "engine/core/session_hooks.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "engine/media/media_devices.h"
#include "engine/media/media_settings.h"
#include "engine/room/room.h"
#include "gui/core/login_dialog.h"
#include "gui/core/room_list_dialog.h"
#include "gui/core/server_links.h"
#include "gui/widgets/desktop_tools.h"
#include "platform/files/received_document.h"
#include "platform/password_vault.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrel {

class MainWindow;
class RoomView;

struct ClientOptions {
    std::filesystem::path dataRoot;
    int portOffset = 0;
    // The TLS port shift from the command line; when not given, each server's remembered one.
    std::optional<int> tlsPortShift;
    QString server;                    // fills the login window's server field when not empty
    std::filesystem::path passwordKey; // where remembered passwords' key lives
    // The devices and codecs for the user's choice, and the devices there are to choose from;
    // without them the room has neither voice nor video.
    using MediaDevicesFor = std::function<MediaDevices(const MediaSettings&)>;
    MediaDevicesFor mediaDevices;
    std::function<MediaDeviceLists()> deviceLists;
    // The open-file dialog and the screen for sharing files and room pictures.
    DesktopTools tools;
    // Where received documents open; the desktop's handler when not set.
    files::DesktopOpenPort* desktopOpen = nullptr;
};

class DesktopClient : public QObject {
    Q_OBJECT
public:
    DesktopClient(ClientOptions options, PromptPort& prompts, EngineClock& clock,
                  QObject* parent = nullptr);
    ~DesktopClient() override;

    // Opens the login window.
    void Start();

    LoginDialog* loginDialog() const { return login_; }
    RoomListDialog* roomListDialog() const { return roomList_; }
    // Shown once a room was entered.
    MainWindow* mainWindow() const { return window_.get(); }
    RoomView* roomView() const { return view_.get(); }
    Session& session() { return session_; }
    Room& room() { return room_; }
    const SessionState& state() const { return state_; }

signals:
    // The program ends: login or room choice cancelled, or the main window closed.
    void finished();

private:
    void ShowRoomList();
    void EnterRoom();
    // The devices and block size of voice and video, from the next device opened on.
    void UseMediaSettings(const MediaSettings& settings);

    // What the text channel hands on to the subsystems: chat lines go to the whiteboard
    // window's text view while it is open.
    class Subsystems : public SubsystemHooks {
    public:
        explicit Subsystems(DesktopClient& client) : client_(client) {}
        void BoardTextLine(const std::string& line) override;

    private:
        DesktopClient& client_;
    };

    ClientOptions options_;
    PromptPort& prompts_;
    EngineClock& clock_;
    SessionState state_;
    Subsystems subsystems_;
    SessionHooks hooks_;
    // The whiteboard's part of the shutdown goes to the room; the rest to hooks_.
    RoomSessionHooks roomHooks_{room_, hooks_};
    // The session hands records to the room, which sends through the session.
    Session session_;
    Room room_;
    files::SystemDesktopOpen systemOpen_;
    PasswordVault vault_;
    RememberedLogins remembered_;
    LoginFlow loginFlow_;
    ServerLinks serverLinks_;
    QPointer<LoginDialog> login_;
    QPointer<RoomListDialog> roomList_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<RoomView> view_;
};

} // namespace kestrel
