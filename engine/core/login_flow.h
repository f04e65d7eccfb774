// The login dialog and the registration / profile dialog as engine objects: they check what
// was typed, send the request on the account channel and poll the reply flags every 500 ms,
// giving up after ten seconds. Dialogs show what these report and forward button presses.
// OK stays disabled while the account channel connects.
#pragma once

#include "engine/core/remembered_logins.h"

#include <QObject>
#include <memory>
#include <optional>
#include <string>

namespace kestrel {

class AccountChannel;
class EngineClock;
class EngineTimer;
class PromptPort;
struct SessionState;

inline constexpr int kReplyPollMs = 500;
// Polls before a request counts as failed: more than ten seconds.
inline constexpr int kReplyPollLimit = 20;

class LoginFlow : public QObject {
    Q_OBJECT
public:
    LoginFlow(SessionState& state, AccountChannel& account, PromptPort& prompts, EngineClock& clock,
              RememberedLogins& remembered, QObject* parent = nullptr);
    ~LoginFlow() override;

    struct Fields {
        std::string name;
        std::string password; // in clear
        std::string server;
        bool remember = false;
    };

    // The remembered lists, and the fields for the first remembered name.
    struct Opening {
        RememberedLogins::Lists lists;
        Fields fields;
    };
    Opening Open();
    // The remembered password and server of `name`; `current` unchanged when none is known.
    Fields NameChosen(std::string_view name, Fields current);

    // Checks the fields and sends the login request; the outcome follows as accepted() or as a
    // message box with OK enabled again.
    void Ok(const Fields& typed);
    // The register button: false (after a message) when no server is given. On true the
    // server is the session's server and the registration dialog opens.
    bool Register(std::string_view server);

    bool OkEnabled() const { return okEnabled_; }
    // While a login waits for its reply: the whole seconds left before it counts as failed,
    // since the server sends nothing for a wrong password. Nothing while no login waits.
    std::optional<int> SecondsLeft() const { return secondsLeft_; }

signals:
    void okEnabledChanged(bool enabled);
    void secondsLeftChanged();
    // Logged in: the own full name and grade are set; the dialog ends with OK.
    void accepted();

private:
    void Connected(bool connected);
    void Tick();
    void SetOkEnabled(bool enabled);
    void SetSecondsLeft(std::optional<int> seconds);

    SessionState& state_;
    AccountChannel& account_;
    PromptPort& prompts_;
    RememberedLogins& remembered_;
    std::unique_ptr<EngineTimer> timer_;
    int ticks_ = 0;
    bool okEnabled_ = true;
    std::optional<int> secondsLeft_;
    // The request waits for the account channel to connect.
    bool awaitingConnection_ = false;
    Fields sent_;
};

class RegistrationFlow : public QObject {
    Q_OBJECT
public:
    enum class Mode { Register = 1, Profile = 2 };

    struct Form {
        std::string name;
        std::string password;
        std::string repeatedPassword;
        std::string age;     // as typed
        std::string company; // work unit ("单位")
        std::string duty;    // position ("职务")
        std::string mailbox;
        bool male = true;
        int image = 0; // 0 to 15
    };

    RegistrationFlow(Mode mode, SessionState& state, AccountChannel& account, PromptPort& prompts,
                     EngineClock& clock, QObject* parent = nullptr);
    ~RegistrationFlow() override;

    Mode mode() const { return mode_; }
    // In profile mode OK stays disabled until the profile has arrived.
    void Open();
    void Ok(const Form& form);
    void Cancel();

    bool OkEnabled() const { return okEnabled_; }
    bool NameEnabled() const { return nameEnabled_; }

signals:
    void okEnabledChanged(bool enabled);
    void nameEnabledChanged(bool enabled);
    // The profile the server sent, for every field of the dialog.
    void formFilled(const kestrel::RegistrationFlow::Form& form);
    // The dialog closes.
    void closed();

private:
    void FillRequest(const Form& form);
    void Connected(bool connected);
    void Tick();
    void Stop(bool resetCounter);
    void SetOkEnabled(bool enabled);

    Mode mode_;
    SessionState& state_;
    AccountChannel& account_;
    PromptPort& prompts_;
    std::unique_ptr<EngineTimer> timer_;
    int ticks_ = 0;
    bool okEnabled_ = true;
    bool nameEnabled_ = true;
    // The form to send once the account channel has connected.
    std::optional<Form> awaitingConnection_;
};

} // namespace kestrel
