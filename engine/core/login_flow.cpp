/*
 * Drives the login dialog and the registration/profile dialog over the shared AccountChannel. Each
 * flow checks its input, asks the channel to connect and, on connectFinished, fills the request
 * record and sends it. A repeating timer then polls every kReplyPollMs, reading SessionState's
 * grade or the AccountFlags that replies raise. Polling stops on a result, a lost connection or
 * more than kReplyPollLimit polls, and each flow clears the flags it consumes. Both flows listen
 * to connectFinished, so each uses its awaiting state to ignore connects it did not start. A
 * failed TLS connect may be repeated once in clear.
 */
#include "engine/core/login_flow.h"

#include "engine/core/account_channel.h"
#include "engine/core/session_state.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"

#include <algorithm>
#include <utility>

namespace kestrel {

namespace {
// A grade the server uses for a refused login; it is not a success.
constexpr int kRefusedGrade = 91;
// Names and passwords shorter than two characters after trimming are refused.
constexpr std::size_t kShortestField = 2;

// Whole seconds, rounded up, until the poll that gives up.
int SecondsLeftAfter(int ticks) {
    constexpr int kMsPerSecond = 1000;
    // If the limit were 30 polls of 500 ms, after 7 ticks 11500 ms remain, shown as 12 seconds.
    // The max keeps this at 0 once ticks pass the limit.
    const int msLeft = std::max(0, (kReplyPollLimit - ticks) * kReplyPollMs);
    return (msLeft + kMsPerSecond - 1) / kMsPerSecond;
}

// A TLS account port that could not be reached, on a server that may serve no TLS, is to be
// tried again in clear: true, with the link decrypted for that.
bool FallsBackToPlain(bool connected, SessionState& state, AccountChannel& account) {
    // No fallback when connected, when the server answered but its certificate was refused, when
    // already plain, or when the user did not allow it. After Decrypt a second failure is plain,
    // so this happens at most once per press.
    if (connected || account.flags().certificateRefused || !state.link.Encrypted() ||
        !state.link.plainFallback)
        return false;
    state.link.Decrypt();
    return true;
}
} // namespace

LoginFlow::LoginFlow(SessionState& state, AccountChannel& account, PromptPort& prompts,
                     EngineClock& clock, RememberedLogins& remembered, QObject* parent)
    : QObject(parent), state_(state), account_(account), prompts_(prompts), remembered_(remembered),
      timer_(clock.CreateTimer()) {
    connect(&account_, &AccountChannel::connectFinished, this, &LoginFlow::Connected);
}

LoginFlow::~LoginFlow() = default;

LoginFlow::Opening LoginFlow::Open() {
    Opening opening;
    opening.lists = remembered_.Load();
    // The first remembered name preselects its stored password, server and remember choice.
    // Without a stored server, the first remembered server is used.
    opening.fields = NameChosen(opening.lists.names[0], {opening.lists.names[0], {}, {}, false});
    if (opening.fields.server.empty())
        opening.fields.server = opening.lists.servers[0];
    ticks_ = 0;
    return opening;
}

LoginFlow::Fields LoginFlow::NameChosen(std::string_view name, Fields current) {
    current.name = std::string(name);
    // A name with nothing remembered keeps the other fields as they are.
    if (const auto choice = remembered_.ForName(name)) {
        current.password = choice->password;
        current.server = choice->server;
        current.remember = choice->remember;
    }
    return current;
}

void LoginFlow::Ok(const Fields& typed) {
    // Trimmed first, so blanks never count towards the lengths checked below.
    Fields fields = typed;
    fields.name = std::string(Trim(typed.name));
    fields.password = std::string(Trim(typed.password));
    fields.server = std::string(Trim(typed.server));
    if (fields.server.empty()) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "服务器IP地址不能为空!")));
        return;
    }
    if (fields.name.size() < kShortestField) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "名称不能为空!")));
        return;
    }
    if (fields.password.size() < kShortestField) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "密码不能为空!")));
        return;
    }

    state_.loginName = fields.name;
    state_.serverAddress = fields.server;
    // Kept so that Connected and Tick use the values of this press rather than the dialog's later
    // contents.
    sent_ = fields;
    awaitingConnection_ = true;
    SetOkEnabled(false);
    SetSecondsLeft(SecondsLeftAfter(ticks_));
    account_.Connect(fields.server, state_.portOffset);
}

void LoginFlow::Connected(bool connected) {
    // Cleared on reading, so a later connectFinished, such as one from RegistrationFlow's connect,
    // is ignored.
    if (!std::exchange(awaitingConnection_, false))
        return;
    if (FallsBackToPlain(connected, state_, account_)) {
        // Set again so that the outcome of the plain retry is handled here too.
        awaitingConnection_ = true;
        account_.Connect(sent_.server, state_.portOffset);
        return;
    }
    if (!connected) {
        SetSecondsLeft(std::nullopt);
        // A refused certificate has had its own warning.
        if (!account_.flags().certificateRefused)
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "没有上连接服务器")));
        SetOkEnabled(true);
        return;
    }
    // Only these fields are set; the rest of the record still holds the last reply.
    account_.request().name = sent_.name;
    account_.request().password = sent_.password;
    account_.request().code = account::kLogin;
    account_.Send();
    // Repeating, so Tick runs every kReplyPollMs until a branch stops it.
    timer_->Start(kReplyPollMs, false, [this] { Tick(); });
}

bool LoginFlow::Register(std::string_view server) {
    const std::string_view trimmed = Trim(server);
    if (trimmed.empty()) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "服务器IP地址不能为空!")));
        return false;
    }
    state_.serverAddress = std::string(trimmed);
    return true;
}

void LoginFlow::Tick() {
    ++ticks_;
    // A positive grade other than the refusal grade counts as a successful login.
    if (state_.grade > 0 && state_.grade != kRefusedGrade) {
        timer_->Stop();
        SetSecondsLeft(std::nullopt);
        // Logins are remembered only after the server accepts them.
        remembered_.SaveAfterLogin(sent_.server, sent_.name, sent_.password, sent_.remember);
        emit accepted();
        return;
    }
    AccountFlags& flags = account_.flags();
    if (flags.nameInUse) {
        timer_->Stop();
        ticks_ = 0;
        SetSecondsLeft(std::nullopt);
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "用户名已经登录,请选其它名称登录!")));
        SetOkEnabled(true);
        flags.nameInUse = false;
        return;
    }
    // The check is ">", so with a limit of 3 the polls 1 to 3 keep waiting and poll 4 fails. A
    // lost connection gives the same warning without waiting.
    if (ticks_ > kReplyPollLimit || flags.connectionLost) {
        timer_->Stop();
        ticks_ = 0;
        flags.connectionLost = false;
        SetSecondsLeft(std::nullopt);
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "登录没成功，请检查 名称或密码!")));
        SetOkEnabled(true);
        return;
    }
    SetSecondsLeft(SecondsLeftAfter(ticks_));
}

void LoginFlow::SetOkEnabled(bool enabled) {
    // Emits only on a change, so repeated calls leave the dialog untouched.
    if (okEnabled_ == enabled)
        return;
    okEnabled_ = enabled;
    emit okEnabledChanged(enabled);
}

void LoginFlow::SetSecondsLeft(std::optional<int> seconds) {
    if (secondsLeft_ == seconds)
        return;
    secondsLeft_ = seconds;
    emit secondsLeftChanged();
}

RegistrationFlow::RegistrationFlow(Mode mode, SessionState& state, AccountChannel& account,
                                   PromptPort& prompts, EngineClock& clock, QObject* parent)
    : QObject(parent), mode_(mode), state_(state), account_(account), prompts_(prompts),
      timer_(clock.CreateTimer()) {
    connect(&account_, &AccountChannel::connectFinished, this, &RegistrationFlow::Connected);
}

RegistrationFlow::~RegistrationFlow() = default;

// Profile mode starts polling at once without sending, and waits for a reply to raise
// profileArrived.
void RegistrationFlow::Open() {
    if (mode_ != Mode::Profile)
        return;
    SetOkEnabled(false);
    timer_->Start(kReplyPollMs, false, [this] { Tick(); });
}

void RegistrationFlow::Ok(const Form& form) {
    // Written before the password check, so request() holds the form even when the check refuses
    // it.
    FillRequest(form);
    if (form.password != form.repeatedPassword) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "密码不一致!")));
        return;
    }
    // The copy doubles as the awaiting flag and as the data sent once connected.
    awaitingConnection_ = form;
    SetOkEnabled(false);
    account_.Connect(state_.serverAddress, state_.portOffset);
}

void RegistrationFlow::FillRequest(const Form& form) {
    CdbMsg& request = account_.request();
    request.name = form.name;
    request.password = form.password;
    request.sex = Gbk(form.male ? "男" : "女");
    request.company = form.company;
    request.duty = form.duty;
    request.mailbox = form.mailbox;
    request.age = ParseDecimal(form.age);
    request.image = form.image;
    request.grade = 1;
}

void RegistrationFlow::Connected(bool connected) {
    // Unlike LoginFlow, the awaiting form is still set during a fallback, so the plain retry's
    // outcome is handled here too.
    if (!awaitingConnection_)
        return;
    if (FallsBackToPlain(connected, state_, account_)) {
        account_.Connect(state_.serverAddress, state_.portOffset);
        return;
    }
    // Taking the form out clears the awaiting state, so further connectFinished signals are
    // ignored.
    const Form form = *std::exchange(awaitingConnection_, std::nullopt);
    if (!connected) {
        if (!account_.flags().certificateRefused)
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "没有上连接服务器")));
        SetOkEnabled(true);
        return;
    }
    // Another request may have used the shared record while the channel connected.
    FillRequest(form);
    account_.request().code = mode_ == Mode::Register ? account::kRegister : account::kStoreProfile;
    account_.Send();
    timer_->Start(kReplyPollMs, false, [this] { Tick(); });
}

void RegistrationFlow::Cancel() {
    timer_->Stop();
    awaitingConnection_.reset();
    // Disconnect also clears the name-taken and profile-arrived flags, so stale replies cannot
    // reach a reopened dialog.
    account_.Disconnect();
    emit closed();
}

void RegistrationFlow::Tick() {
    ++ticks_;
    AccountFlags& flags = account_.flags();
    // Success is checked before the name-taken flag, and both flags are cleared on success.
    if (mode_ == Mode::Register && flags.registered) {
        Stop(false);
        prompts_.Inform(Gbk(QT_TRANSLATE_NOOP("EngineText", "注册成功!")));
        flags.registered = false;
        flags.nameTaken = false;
        emit closed();
    } else if (mode_ == Mode::Register && flags.nameTaken) {
        Stop(true);
        prompts_.Warn(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "用户名已经占用,请选其它名称.注册没成功!")));
        // Consumed, so a retry under another name is not refused by this old reply.
        flags.nameTaken = false;
        SetOkEnabled(true);
    } else if (mode_ == Mode::Profile && flags.profileArrived) {
        Stop(true);
        const CdbMsg& reply = account_.reply();
        Form form;
        form.name = reply.name;
        form.password = reply.password;
        form.repeatedPassword = reply.password;
        form.age = std::to_string(reply.age);
        form.company = reply.company;
        form.duty = reply.duty;
        form.mailbox = reply.mailbox;
        // Compared with the same GBK word that FillRequest writes for male.
        form.male = reply.sex == Gbk("男");
        form.image = reply.image;
        emit formFilled(form);
        // In profile mode the name is fixed once the stored profile has filled the form.
        nameEnabled_ = false;
        emit nameEnabledChanged(false);
        SetOkEnabled(true);
        flags.profileArrived = false;
    } else if (mode_ == Mode::Profile && flags.profileStored) {
        Stop(false);
        prompts_.Inform(Gbk(QT_TRANSLATE_NOOP("EngineText", "资料更改成功!")));
        flags.profileStored = false;
        emit closed();
    } else if (ticks_ > kReplyPollLimit || flags.connectionLost) {
        Stop(true);
        flags.connectionLost = false;
        if (mode_ == Mode::Register) {
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "注册没成功!")));
            SetOkEnabled(true);
        } else {
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "在服务器上取资料时出错!")));
            emit closed();
        }
    }
}

void RegistrationFlow::Stop(bool resetCounter) {
    // Only the failure paths reset the counter; the success paths close the dialog.
    timer_->Stop();
    if (resetCounter)
        ticks_ = 0;
}

void RegistrationFlow::SetOkEnabled(bool enabled) {
    if (okEnabled_ == enabled)
        return;
    okEnabled_ = enabled;
    emit okEnabledChanged(enabled);
}

} // namespace kestrel
