/*
 * Builds the administration menu from the own level and carries out its actions. SelectUser
 * records a roster row. Run strips that row's suffix, screens the target against the own name and
 * the roster, then lets ExpelOrWarn or SetLevel ask through the prompt and send one command over
 * the link. Room settings skip both the selection and the screening. The selection is cleared only
 * after a command has gone out, so a refusal, a cancel or an unknown room leaves it in place for
 * another try.
 */
#include "engine/chat/administration.h"

#include "engine/chat/roster.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/text_util.h"
#include "protocol/core/wire_constants.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kestrel {

namespace {

// Menu captions are stored in GBK, converted from the literal marked for translation.
AdminMenuEntry Item(AdminAction action, std::string_view caption) {
    return {false, action, Gbk(caption)};
}

// A separator still needs some action value. AdminActionOffered skips separators, so this Expel
// placeholder never grants Expel.
AdminMenuEntry Separator() {
    return {true, AdminAction::Expel, {}};
}

// The limit field holds an integer: optional blanks and sign, digits, optional blanks.
bool ParseLimit(const std::string& text, long& value) {
    const std::string trimmed(Trim(text));
    // Without this check an empty field would pass: strtol would stop at the start, which is also
    // the end, and yield 0 with errno untouched.
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    // errno is cleared first because strtol only sets it, to ERANGE on overflow. A stale value
    // left from earlier would reject a good number.
    errno = 0;
    value = std::strtol(trimmed.c_str(), &end, 10);
    // The whole trimmed text must be consumed. For example, "42" gives 42 and true, while "4x"
    // stops at 'x' and gives false.
    return errno == 0 && end == trimmed.c_str() + trimmed.size();
}

} // namespace

std::vector<AdminMenuEntry> AdminMenu(int level) {
    std::vector<AdminMenuEntry> menu;
    // Below kHostLevel the menu is empty, and AdminActionOffered then refuses every action.
    if (level < kHostLevel)
        return menu;
    menu.push_back(Item(AdminAction::Expel, QT_TRANSLATE_NOOP("EngineText", "踢出会话房间")));
    menu.push_back(Item(AdminAction::Warn, QT_TRANSLATE_NOOP("EngineText", "警告")));
    // A level above kSystemLevel gets only expel and warn, the same as a level between kHostLevel
    // and kManagerLevel.
    if (level < kManagerLevel || level > kSystemLevel)
        return menu;
    menu.push_back(Separator());
    menu.push_back(Item(AdminAction::MakeHost, QT_TRANSLATE_NOOP("EngineText", "设为主持")));
    menu.push_back(Item(AdminAction::RoomSettings, QT_TRANSLATE_NOOP("EngineText", "房间设置")));
    if (level != kSystemLevel)
        return menu;
    menu.push_back(Separator());
    menu.push_back(
        Item(AdminAction::MakeManager, QT_TRANSLATE_NOOP("EngineText", "设为房间管理员")));
    menu.push_back(
        Item(AdminAction::RemoveManager, QT_TRANSLATE_NOOP("EngineText", "解除房间管理权")));
    return menu;
}

bool AdminActionOffered(int level, AdminAction action) {
    // The menu is rebuilt on every call, so who may do what follows AdminMenu alone.
    const std::vector<AdminMenuEntry> menu = AdminMenu(level);
    return std::any_of(menu.begin(), menu.end(), [action](const AdminMenuEntry& entry) {
        return !entry.separator && entry.action == action;
    });
}

std::string CheckAdminInput(const std::string& text) {
    // The limit is measured in bytes of the typed text, so a two-byte character counts twice.
    return text.size() > Administration::kMaxInputBytes
               ? Gbk(QT_TRANSLATE_NOOP("EngineText", "不要超过100个字"))
               : std::string();
}

std::string CheckRoomSettings(const RoomSettingsInput& input) {
    long limit = 0;
    // The checks run in this order and only the first failure's text is returned, so a bad limit
    // is reported before a long name or a password problem.
    if (!ParseLimit(input.limit, limit))
        return "Please enter an integer.";
    if (limit < 0 || limit > kMaxRoomLimit)
        return "Please enter an integer between 0 and " + std::to_string(kMaxRoomLimit) + ".";
    if (input.name.size() > kMaxRoomNameBytes)
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "房间名称不要超过10个字"));
    if (input.repeatedPassword.size() > kMaxRoomPasswordBytes)
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "房间密码不要超过20个字"));
    // The repeated password must be non-empty and equal to the first, so an empty password is
    // always refused.
    if (input.repeatedPassword.empty() || input.repeatedPassword != input.password)
        return Gbk(QT_TRANSLATE_NOOP("EngineText", "请重新输入密码!"));
    return {};
}

Administration::Administration(SessionState& state, SessionLink& link, PromptPort& prompt,
                               const Roster& roster)
    : state_(state), link_(link), prompt_(prompt), roster_(roster) {}

bool Administration::SelectUser(std::string_view rowText) {
    // Below kHostLevel the earlier selection stays as it was.
    if (state_.ownLevel < kHostLevel)
        return false;
    selected_ = rowText;
    return true;
}

bool Administration::TargetAccepted(std::string_view target) {
    // Acting on oneself is refused with a warning before the roster is looked at.
    if (SameUser(target, state_.OwnName())) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "不能操作自己")));
        return false;
    }
    // Every table entry of that user counts, not only the first one.
    const auto& table = roster_.UserTable();
    if (std::any_of(table.begin(), table.end(), [&](const UserInfo& entry) {
            return entry.level > kProtectedAbove && SameUser(entry.name, target);
        })) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "对象级别高,此操作被取消。")));
        return false;
    }
    return true;
}

void Administration::Run(AdminAction action) {
    // Room settings concern the room, not a user, so they need no selection and pass no target
    // check.
    if (action == AdminAction::RoomSettings) {
        RoomSettings();
        return;
    }
    // The row text may end in a level suffix. Only the bare name is screened and sent.
    const std::string target(StripLevelSuffix(selected_));
    if (!TargetAccepted(target))
        return;
    switch (action) {
    case AdminAction::Expel:
    case AdminAction::Warn:
        ExpelOrWarn(action, target);
        break;
    case AdminAction::MakeHost:
    case AdminAction::MakeManager:
    case AdminAction::RemoveManager:
        SetLevel(action, target);
        break;
    case AdminAction::RoomSettings:
        break;
    }
}

void Administration::ExpelOrWarn(AdminAction action, const std::string& target) {
    const bool expel = action == AdminAction::Expel;
    const auto typed =
        prompt_.InputText(Gbk(expel ? QT_TRANSLATE_NOOP("EngineText", "请输入踢出房间的原因")
                                    : QT_TRANSLATE_NOOP("EngineText", "请输入警告内容")),
                          CheckAdminInput);
    // A cancelled dialog sends nothing and keeps the selection.
    if (!typed)
        return;
    CMsg record;
    // The command carries the target in from and the reason in to.
    record.from = target;
    // An empty reason is sent as "无". For a warning, that text, whether typed or filled in, is
    // replaced by the fixed warning text.
    record.to = typed->empty() ? Gbk("无") : *typed;
    if (!expel && record.to == Gbk("无"))
        record.to = Gbk("管理员警告!");
    link_.SendCommand(record, expel ? command::kExpel : command::kWarn);
    selected_.clear();
}

void Administration::SetLevel(AdminAction action, const std::string& target) {
    CMsg record;
    // kSetHost serves MakeHost. Both manager actions switch to kSetManager below.
    char commandChar = command::kSetHost;
    if (action == AdminAction::MakeHost) {
        record.clr = std::to_string(kHostLevel);
        record.to = LevelName(LevelBand::Host);
    } else {
        // The room we are in, even when an earlier room carries the same name.
        int room = state_.roomIndex;
        // The stored index is used only when it is in range and its name equals the current room
        // name. Otherwise the room is looked up by name.
        if (room < 0 || room >= kRoomCount || state_.rooms.names[room] != state_.roomName)
            room = FindRoomByName(state_.rooms, state_.roomName);
        // No room found means nothing is sent and the selection stays.
        if (room < 0)
            return;
        // The level travels as decimal text in clr. Removing a manager sends "0".
        record.clr = action == AdminAction::MakeManager ? std::to_string(kManagerLevel) : "0";
        record.to = ManagerRoomKey(room);
        commandChar = command::kSetManager;
    }
    // LevelChangeText gets the same to and clr that go into the record, so the text and the
    // command agree.
    record.text = LevelChangeText(target, record.to, record.clr);
    record.from = target;
    link_.SendCommand(record, commandChar);
    selected_.clear();
}

void Administration::RoomSettings() {
    const auto input = prompt_.InputRoomSettings(CheckRoomSettings);
    if (!input)
        return;
    // Built from a cleared record: fields of whatever was received last must not ride along.
    CMsg record;
    record.from = input->name;
    // The password is trimmed before sending. The limit goes out as typed, blanks included, not as
    // the number ParseLimit read.
    record.to = Trim(input->password);
    record.clr = input->limit;
    link_.SendCommand(record, command::kRoomSettings);
    selected_.clear();
}

} // namespace kestrel
