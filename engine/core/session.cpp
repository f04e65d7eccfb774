/*
 * Runs one room visit on top of the shared SessionState: it owns the account and text channels and
 * two timers, and turns their signals into its own. StartSession needs the room index that
 * ChooseRoom sets, and RequestProfile reuses the account channel, waiting for its connectFinished.
 * Busy and the profile button are cached flags that emit only on change.
 */
#include "engine/core/session.h"

#include "engine/core/session_hooks.h"
#include "engine/core/session_state.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"

#include <QtGlobal>
#include <utility>

namespace kestrel {

Session::Session(SessionState& state, PromptPort& prompts, TextChannelListener& listener,
                 SubsystemHooks& subsystems, SessionHooks& hooks, EngineClock& clock,
                 QObject* parent)
    : QObject(parent), state_(state), prompts_(prompts), listener_(listener), hooks_(hooks),
      clock_(clock), account_(state, clock),
      text_(state, prompts, listener, subsystems, hooks, clock), openTimer_(clock.CreateTimer()),
      rateTimer_(clock.CreateTimer()) {
    // One connectFinished handler serves every account use; SendProfileRequest itself filters out
    // connections not made for a profile.
    connect(&account_, &AccountChannel::connectFinished, this, &Session::SendProfileRequest);
    connect(&account_, &AccountChannel::connectingChanged, this, &Session::UpdateBusy);
    connect(&text_, &TextChannel::connectingChanged, this, &Session::UpdateBusy);
    connect(&text_, &TextChannel::connectFinished, this, &Session::textChannelOpened);
}

Session::~Session() = default;

void Session::ResetSession() {
    // Timers stop first so a pending text channel open or rate tick cannot fire into the state
    // being cleared.
    StopTimers();
    profileAwaitingConnection_ = false;
    text_.TearDown();
    account_.Disconnect();
    account_.flags() = {};
    account_.request() = {};
    // The port offset and the link survive the reset; the link first forgets what it knew of the
    // previous visit.
    const int portOffset = state_.portOffset;
    LinkSecurity link = std::move(state_.link);
    link.ForgetVisit();
    state_ = SessionState{};
    state_.portOffset = portOffset;
    state_.link = std::move(link);
    SetProfileButtonEnabled(true);
}

std::unique_ptr<RegistrationFlow> Session::CreateRegistration() {
    return std::make_unique<RegistrationFlow>(RegistrationFlow::Mode::Register, state_, account_,
                                              prompts_, clock_);
}

std::unique_ptr<RegistrationFlow> Session::RequestProfile() {
    // An empty full name or a grade of 0 or less means no login has succeeded; the user is warned
    // and no dialog opens.
    if (state_.ownFullName.empty() || state_.grade <= 0) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "你还无权修改个人资料!")));
        return nullptr;
    }
    // The flag is set before Connect so the connectFinished that answers it finds the request
    // waiting.
    profileAwaitingConnection_ = true;
    account_.Connect(state_.serverAddress, state_.portOffset);
    SetProfileButtonEnabled(false);
    auto flow = std::make_unique<RegistrationFlow>(RegistrationFlow::Mode::Profile, state_,
                                                   account_, prompts_, clock_);
    // However the dialog ends, the profile can be asked for again.
    connect(flow.get(), &RegistrationFlow::closed, this, [this] { SetProfileButtonEnabled(true); });
    return flow;
}

void Session::SendProfileRequest(bool connected) {
    // Unreachable: the dialog reports that no profile came.
    if (!std::exchange(profileAwaitingConnection_, false) || !connected)
        return;
    // The exchange above clears the flag on every answer, so a failed connect or a later login
    // connection never sends a profile request.
    account_.request().name = BareName(state_.ownFullName);
    account_.request().code = account::kFetchProfile;
    account_.Send();
}

namespace {
// The message box text for a refusal (GBK); empty for Enter.
std::string EntryRefusalText(EntryVerdict verdict) {
    switch (verdict) {
    case EntryVerdict::ServerFull:
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "已经达到最多在线人数，请稍后再试。"));
    case EntryVerdict::RoomFull:
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "此房间人满"));
    case EntryVerdict::WrongPassword:
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "密码不正确"));
    case EntryVerdict::Enter:
        break;
    }
    return {};
}
} // namespace

bool Session::ChooseRoom(int room, std::string_view typedPassword) {
    // Reset first, so every refusal below leaves the index at -1 and StartSession will not run.
    state_.roomIndex = -1;
    const RoomTables& rooms = state_.rooms;
    // Indices outside the table and rooms not marked open are refused silently, with no message.
    if (room < 0 || room >= kRoomCount || rooms.open[room] != kRoomOpenMark)
        return false;
    const EntryVerdict verdict = CheckRoomEntry(rooms, state_.serverLimit, room, typedPassword);
    if (verdict != EntryVerdict::Enter) {
        prompts_.Warn(EntryRefusalText(verdict));
        return false;
    }
    const EntryLevel level = LevelOnEntry(rooms, room);
    state_.roomIndex = room;
    state_.roomName = rooms.names[room];
    state_.ownLevel = level.level;
    // Command headers carry the room table's level, not the 100 a system user is promoted to.
    state_.entryLevel = rooms.levels[room];
    state_.levelSuffixText = level.suffixText;
    state_.ownFullName = FullNameOnEntry(state_.ownFullName, level);
    return true;
}

bool Session::StartSession() {
    if (state_.roomIndex < 0)
        return false;
    // Without a positive grade no text channel opens; video and the rate window still start.
    if (state_.grade > 0) {
        openTimer_->Start(kTextChannelDelayMs, true, [this] {
            text_.Connect(state_.ownFullName, state_.serverAddress, state_.portOffset);
        });
    }
    hooks_.ConnectVideo(state_.serverAddress,
                        PortFor(Channel::Video, state_.roomIndex, state_.portOffset));
    rateTimer_->Start(kRateWindowMs, false, [this] { listener_.RateWindowTick(); });
    return true;
}

void Session::Shutdown() {
    // text_.Close runs before ForgetWorkers and the media channels close, and sends the leave
    // record only while the writer is good and entry was confirmed.
    StopTimers();
    hooks_.StopMedia();
    hooks_.ReleaseBoardRight();
    hooks_.CloseBoardWindow();
    text_.Close();
    hooks_.ForgetWorkers();
    profileAwaitingConnection_ = false;
    if (account_.IsConnected() || account_.IsConnecting())
        account_.Disconnect();
    hooks_.CloseMediaChannels();
    hooks_.ReleaseBoardPictures();
}

void Session::SendRecord(const CMsg& record) {
    text_.SendRecord(record);
}

void Session::SendCommand(CMsg record, char command) {
    text_.SendCommand(std::move(record), command);
}

void Session::TearDownTextChannel() {
    text_.TearDown();
    emit textChannelClosed();
}

void Session::EndSession(SessionEnd reason) {
    // Timers stop and the channel is torn down before the signal, so its receiver finds the text
    // channel already closed.
    StopTimers();
    text_.TearDown();
    emit sessionEnded(reason);
}

void Session::SetProfileButtonEnabled(bool enabled) {
    if (profileButtonEnabled_ == enabled)
        return;
    profileButtonEnabled_ = enabled;
    emit profileButtonEnabledChanged(enabled);
}

void Session::UpdateBusy() {
    // Busy covers both channels: it drops only once neither is connecting, so one finishing while
    // the other connects emits nothing.
    const bool busy = account_.IsConnecting() || text_.IsConnecting();
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}

void Session::StopTimers() {
    openTimer_->Stop();
    rateTimer_->Stop();
}

} // namespace kestrel
