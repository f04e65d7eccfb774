/*
 * Routes each text-channel record through the room's pieces. Dispatch first lets HandleCommand act
 * on the parsed header command. When that command consumes the record, handling stops there.
 * Otherwise the user list is stored, the record is shown, the roster and target list are updated
 * and the closing rules are applied, in that order. Server stops and expulsion end the session
 * through the link. The closing rules and receive failures tear down the text channel, and
 * SessionState's expelled and serverClosing flags decide which message is shown first.
 */
#include "engine/room/dispatch.h"

#include "engine/chat/chat_composer.h"
#include "engine/chat/chat_display.h"
#include "engine/chat/roster.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "platform/prompt_port.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"
#include "protocol/core/wire_constants.h"

namespace kestrel {

namespace {
// Used only for the name-taken message, which AppendUngated writes without AppendSystemLine's line
// handling.
const std::string kLineEnd = "\r\n";
} // namespace

Dispatcher::Dispatcher(SessionState& state, SessionLink& link, PromptPort& prompt,
                       SubsystemHooks& hooks, Roster& roster, ChatComposer& composer,
                       ChatDisplay& display)
    : state_(state), link_(link), prompt_(prompt), hooks_(hooks), roster_(roster),
      composer_(composer), display_(display) {}

// The record is taken by value, so HandleCommand may work on this copy without touching the
// caller's.
void Dispatcher::Dispatch(CMsg record) {
    if (HandleCommand(record))
        return;
    StoreUserList(record);
    // Whether our own messages are hidden is read from the composer on every record.
    display_.ShowRecord(record, composer_.HideOwnMessages());
    UpdateRosterAndTargets(record);
    ApplyClosingRules(record);
}

bool Dispatcher::HandleCommand(CMsg& record) {
    const ParsedHeader header = record.ParseHeader();
    switch (header.command) {
    case command::kServerStops:
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "服务器已经关掉,程序将退出。")));
        link_.EndSession(SessionEnd::ServerStopped);
        return true;
    case command::kExpel:
        // The expulsion reason travels in the record's to field.
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "你被管理员请出此房间,程序将关闭.")) +
                     "\n" + Gbk(QT_TRANSLATE_NOOP("EngineText", "原因是:")) + record.to);
        link_.EndSession(SessionEnd::Expelled);
        return true;
    case command::kExpelled:
        // The expelled user's name is in from; it leaves the target list and the roster, and the
        // reason in to is shown after it.
        composer_.RemoveTarget(record.from);
        roster_.RemoveUser(record.from);
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息: ")));
        display_.Append(record.from, kSystemColour);
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "被管理员请出此房间.原因是:")));
        display_.Append(record.to, kSystemColour);
        display_.AppendSystemLine({});
        return true;
    case command::kWarn:
        prompt_.Warn(record.to);
        return true;
    case command::kSetManager:
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息：已经成功为")));
        display_.Append(record.from, kSystemColour);
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "修改房间管理级别。 级别：")));
        // For this command clr carries the level text rather than a colour.
        display_.Append(record.clr, kSystemColour);
        display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "。")));
        return true;
    case command::kSetHost:
        // The suffix belongs to that user's row only; the own level follows when it is us.
        if (SameUser(record.from, state_.OwnName()))
            state_.ownLevel = ParseDecimal(record.clr);
        // The level text in to becomes the row's suffix, so "3" gives "(3)".
        roster_.ReplaceLevelSuffix(record.from, "(" + record.to + ")");
        return true;
    case command::kRoomSettings:
        display_.AppendSystem(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息: 房间设置成功。房间新名称为：")));
        display_.Append(record.from, kSystemColour);
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "，最高可在线人数：")));
        // Here from holds the new room name and clr holds the user limit.
        display_.Append(record.clr, kSystemColour);
        display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "。")));
        return true;
    case command::kFileOffered:
        // In the hook's terms, from is the file name, to is the size text and the header parameter
        // is the sharer.
        hooks_.FileOffered(record.from, record.to, header.parameter);
        return true;
    case command::kUpload:
        hooks_.UploadGoAhead();
        return true;
    case command::kBoardPictures:
        // The picture list payload is split across from and to, and is joined here before it is
        // handed on.
        hooks_.BoardPictureUpdate(record.from + record.to);
        return true;
    case command::kBoardRightGranted:
    case command::kBoardRightFreed:
    case command::kBoardRightToOther:
        // All three commands go to one hook along with the command character, so the receiver
        // tells them apart.
        hooks_.BoardRightCommand(header.command, header.parameter, header.imageIndex);
        return true;
    case command::kFloorGranted:
    case command::kFloorToOther:
    case command::kFloorFreed:
        hooks_.VoiceFloorCommand(header.command, header.parameter, header.imageIndex);
        return true;
    default:
        // Any other command character found in kNoAction is consumed silently; the rest fall
        // through to normal dispatch.
        return command::kNoAction.find(header.command) != std::string_view::npos;
    }
}

void Dispatcher::StoreUserList(const CMsg& record) {
    // The roster is rebuilt from the user table only when StoreUserList reports a nonzero count.
    if (roster_.StoreUserList(record.userList) > 0)
        roster_.FillFromUserTable(state_.ownFullName);
}

void Dispatcher::UpdateRosterAndTargets(const CMsg& record) {
    const bool entered = record.type == record_type::kEnter;
    // Only enter, leave and thrown-out records touch the roster and the target list.
    if (!entered && record.type != record_type::kLeave && record.type != record_type::kThrownOut)
        return;
    const std::string_view from = record.from;
    // The user's name follows kHeaderNameOffset header bytes in from, and a from that is no longer
    // than the offset gives an empty name.
    const std::string_view name =
        from.size() > kHeaderNameOffset ? from.substr(kHeaderNameOffset) : std::string_view();
    // Our own entry or departure leaves the roster and targets as they are.
    if (roster_.IsOwnName(name))
        return;
    if (entered) {
        // An entry adds the whole from field, header bytes included, while removal below uses only
        // the part after the offset.
        roster_.AddUser(record.from);
        composer_.ReselectTarget();
    } else {
        // The target list is keyed by the name without its level suffix, and the roster by the
        // name as received.
        composer_.RemoveTarget(StripLevelSuffix(name));
        roster_.RemoveUser(name);
    }
}

void Dispatcher::ApplyClosingRules(const CMsg& record) {
    // A leave notice never closes the channel.
    if (record.type == record_type::kLeave || record.m_bClose == 0)
        return;
    // BareName strips the from field before it is compared with our own name.
    const bool fromMe = SameUser(BareName(record.from), state_.OwnName());
    // The checks run in this order: our own close while expelled, then server shutdown, then a
    // refused name. A close record from another user outside shutdown does nothing.
    if (state_.expelled && fromMe) {
        link_.TearDownTextChannel();
    } else if (state_.serverClosing) {
        ServerClosed();
    } else if (fromMe) {
        // The server refused the name: say so even though the entry was never confirmed.
        display_.AppendUngated(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "已经有人使用这个名称，请换一个名称重新登录")) +
                kLineEnd,
            kSystemColour);
        link_.TearDownTextChannel();
    }
}

void Dispatcher::ServerClosed() {
    display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "服务器已经关掉!")));
    link_.TearDownTextChannel();
}

void Dispatcher::ReceiveFailed() {
    display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "踢出会话房间")));
    display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "关闭连接")));
    // Being expelled wins over server closing: an expelled client tears the channel down without
    // the "server closed" line.
    if (state_.serverClosing && !state_.expelled)
        ServerClosed();
    else
        link_.TearDownTextChannel();
}

void Dispatcher::SendFailed() {
    // Only the line is written; the channel and session are left as they are.
    display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "踢出会话房间")));
}

} // namespace kestrel
