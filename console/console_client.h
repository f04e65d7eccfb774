// The console client: logs in, enters a room and then turns typed lines into chat and
// commands, printing the room's display as it grows.
#pragma once

#include "console/cli_options.h"
#include "console/commands.h"
#include "console/console_prompt.h"
#include "console/picture_folder.h"
#include "console/terminal_printer.h"
#include "console/transfer_progress.h"
#include "engine/core/known_servers.h"
#include "engine/core/link_security.h"
#include "engine/core/remembered_logins.h"
#include "engine/core/session.h"
#include "engine/core/session_hooks.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "engine/room/room.h"
#include "platform/engine_clock.h"
#include "platform/password_vault.h"

#include <QObject>
#include <QSocketNotifier>
#include <filesystem>
#include <iostream>
#include <memory>

namespace kestrel::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // login, room entry or connection failed
inline constexpr int kExitUsage = 2;    // bad arguments
inline constexpr int kExitExpelled = 3; // expelled from the room
inline constexpr int kExitServerStopped = 4;

class ConsoleClient : public QObject {
    Q_OBJECT
public:
    // `dataRoot` holds inf.ini, the whiteboard's pictures, received files and the media logs. Voice
    // and video use the devices the options name, the default ones otherwise.
    ConsoleClient(const Options& options, int portOffset, const std::filesystem::path& dataRoot,
                  std::ostream& out = std::cout, bool colour = false);

    // Registers (when asked), logs in and enters the room; false after a printed reason.
    bool Start();
    // Handles one typed line (UTF-8).
    void Execute(const std::string& line);
    // The session the client runs on.
    Session& session() { return session_; }

signals:
    // The client is done; the process exits with `code`.
    void finished(int code);

private:
    // With --tls: every channel encrypted, the certificate judged by pin or first use.
    bool UseTls();
    bool Register();
    bool Login();
    int ResolveRoom() const;
    // Runs the event loop until `done` holds; false when it did not within the wait.
    template <class Condition> bool WaitUntil(Condition done, int milliseconds);
    void StartReadingInput();
    void ReadInput();
    void Leave();
    void Finish(int code);
    void PrintWho();
    void RunAdmin(const Admin& admin);
    void RunBoard(const Board& board);
    void RunMedia(const MediaControl& control);
    // Whether a new share may start; the engine gives its own reasons for the other refusals.
    bool MayShare();
    void SaveRemotePicture(const QImage& picture);
    // Opens the whiteboard and waits until its channel connected or the user gave up.
    void OpenBoard();
    void ShowBoard();
    // The roster row of a user named by the user (UTF-8), with or without level suffix.
    std::optional<std::size_t> RowOf(const std::string& name);
    void Note(const std::string& text);
    void NotAllowed();

    Options options_;
    std::ostream& out_;
    SessionState state_;
    ConsolePrompt prompt_;
    TerminalPrinter printer_;
    TransferProgress progress_;
    SubsystemHooks subsystems_;
    SessionHooks hooks_;
    // The whiteboard's part of the shutdown goes to the room; the rest to hooks_.
    RoomSessionHooks roomHooks_{room_, hooks_};
    SystemClock clock_;
    PasswordVault vault_;
    RememberedLogins remembered_;
    // With --tls: what decides on the server's certificate.
    KnownServers knownServers_;
    std::unique_ptr<CertificateJudge> judge_;
    // The session keeps only a reference to the room until the room exists.
    Session session_;
    Room room_;
    std::optional<PictureFolder> receivedPictures_;
    bool pictureWriteFailed_ = false;
    std::unique_ptr<QSocketNotifier> input_;
    std::string inputBuffer_;
    bool finished_ = false;
};

} // namespace kestrel::cli
