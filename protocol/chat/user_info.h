// Users as the server describes them: display names with level suffixes, level bands and
// the lines of a user list.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// A level suffix is "(" + a four-byte level name + ")", six bytes in all.
inline constexpr std::size_t kLevelSuffixBytes = 6;

// Removes a trailing level suffix: when the last byte is ")" and the sixth from the end is "(".
std::string_view StripLevelSuffix(std::string_view name);

// User names compare equal when their stripped forms are byte for byte equal.
bool SameUser(std::string_view a, std::string_view b);

inline constexpr int kHostLevel = 30;
inline constexpr int kManagerLevel = 80;
inline constexpr int kSystemLevel = 100;
// A user whose level is at least this in every room is a system user.
inline constexpr int kSystemEveryRoomLevel = 90;
// Users above this level cannot be acted on: managers can still act on each other.
inline constexpr int kProtectedAbove = kManagerLevel;

enum class LevelBand { Ordinary, Host, Manager, System };

// The band of a level in one room: below 30 ordinary, 30-79 host, 80-100 manager; anything
// else carries no suffix and counts as ordinary.
LevelBand BandOfLevel(int level);

// The level name shown in a suffix, in GBK ("主持", "管理", "系统"); empty for ordinary users.
std::string LevelName(LevelBand band);
// "(" + level name + ")", or empty for ordinary users.
std::string LevelSuffixText(LevelBand band);

// How a level change names room `room` (0-9) when it makes or removes a room manager: "droom"
// and the room's number counted from 1.
std::string ManagerRoomKey(int room);
// The text of a level-change record: target, level name or room key, "i", level, each
// followed by ",".
std::string LevelChangeText(std::string_view target, std::string_view nameOrKey,
                            std::string_view level);

struct UserInfo {
    std::string name; // display name as received, possibly with a level suffix
    int image = -1;
    int level = -1;
    char sex = '2';      // '1' male, '0' female, '2' not stated
    std::string company; // shown as "单位"
    std::string title;   // shown as "职务"
    int age = -1;
    std::string mailbox; // shown as "信箱"
};

// One user-list line: tab-separated name, image, level, sex text, company, title, age,
// mailbox; further fields are ignored and missing ones read as empty or 0.
UserInfo ParseUserListLine(std::string_view line);

} // namespace kestrel
