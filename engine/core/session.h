// One visit to a room: the account channel for login, registration and profile, the room
// choice, the text channel and the session's timers, and the orderly shutdown. The room logic
// (dispatch, roster, chat, administration) sits behind TextChannelListener and reaches the
// session through SessionLink.
#pragma once

#include "engine/core/account_channel.h"
#include "engine/core/login_flow.h"
#include "engine/core/session_link.h"
#include "engine/core/text_channel.h"

#include <QObject>
#include <memory>
#include <string_view>

namespace kestrel {

class EngineClock;
class EngineTimer;
class PromptPort;
class SessionHooks;
class SubsystemHooks;
struct SessionState;

// The text channel opens this long after the room was chosen.
inline constexpr int kTextChannelDelayMs = 1000;
// The chat and whiteboard send counters start afresh every this many milliseconds.
inline constexpr int kRateWindowMs = 12000;

class Session : public QObject, public SessionLink {
    Q_OBJECT
public:
    Session(SessionState& state, PromptPort& prompts, TextChannelListener& listener,
            SubsystemHooks& subsystems, SessionHooks& hooks, EngineClock& clock,
            QObject* parent = nullptr);
    ~Session() override;

    // Forgets everything of a previous visit (the port offset and the link's settings stay) and
    // closes any channel without sending.
    void ResetSession();

    AccountChannel& account() { return account_; }
    bool TextChannelOpen() const { return text_.IsOpen(); }
    // A connection attempt (account or text channel) is under way.
    bool Busy() const { return busy_; }

    // The registration dialog's engine, opened from the login dialog's register button.
    std::unique_ptr<RegistrationFlow> CreateRegistration();
    // The profile button: asks the server for the profile and returns the dialog's engine in
    // profile mode; nothing (after a message) before a successful login.
    std::unique_ptr<RegistrationFlow> RequestProfile();
    bool ProfileButtonEnabled() const { return profileButtonEnabled_; }

    // Enters room `room` (an index from the room list) with the typed room password: the room
    // index, name, own level, entry level, level suffix and full name are set. A refusal is
    // shown and changes nothing but the room index, which is then -1.
    bool ChooseRoom(int room, std::string_view typedPassword);

    // After login and room choice: the text channel opens a second later (when logged in;
    // textChannelOpened reports the outcome), the video channel connects and the rate window
    // starts. False when no room was chosen.
    bool StartSession();
    // Leaves the room: subsystems stop, the leave record goes out, every channel closes.
    void Shutdown();

    // SessionLink
    void SendRecord(const CMsg& record) override;
    void SendCommand(CMsg record, char command) override;
    void TearDownTextChannel() override;
    void EndSession(SessionEnd reason) override;

signals:
    // Connected and the enter record sent, or (false) the user gave up retrying.
    void textChannelOpened(bool connected);
    // A connection attempt started or ended: the views show that the program is waiting.
    void busyChanged(bool busy);
    // The room logic closed the text channel (a duplicate name, the server closing, a broken
    // connection).
    void textChannelClosed();
    void profileButtonEnabledChanged(bool enabled);
    // Expelled or the server stopped: the program ends.
    void sessionEnded(kestrel::SessionEnd reason);

private:
    void SetProfileButtonEnabled(bool enabled);
    void SendProfileRequest(bool connected);
    void UpdateBusy();
    void StopTimers();

    SessionState& state_;
    PromptPort& prompts_;
    TextChannelListener& listener_;
    SessionHooks& hooks_;
    EngineClock& clock_;
    AccountChannel account_;
    TextChannel text_;
    std::unique_ptr<EngineTimer> openTimer_;
    std::unique_ptr<EngineTimer> rateTimer_;
    bool profileButtonEnabled_ = true;
    // The profile request waits for the account channel to connect.
    bool profileAwaitingConnection_ = false;
    bool busy_ = false;
};

} // namespace kestrel
