/*
 * Checks names before they go into tab-separated wire texts, and builds those texts: user-list
 * lines, the per-room tables of the login reply and full names. Names that contain control bytes
 * are refused, while free-text fields have them replaced by spaces. Multibyte names must end on a
 * whole character, so no field can spill into the next.
 */
#include "server/core/wire_forms.h"

#include "protocol/chat/user_info.h"
#include "protocol/core/msg.h"

#include <algorithm>

namespace kestrel::server {

namespace {

// Control bytes are 0x00-0x1f and DEL, so tab, carriage return and line feed are among them.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Every lead byte is followed by a trail byte, so the name never ends inside a character
// (a cut name could swallow the byte that follows it in a header or a list line).
bool WholeCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes below 0x81, and 0xff, stand alone; 0x81-0xfe start a two-byte character, so a name
        // whose last byte is 0xb0 is refused.
        if (byte < 0x81 || byte == 0xff)
            continue;
        if (i + 1 == text.size())
            return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        // A trail byte must be 0x40-0xfe other than 0x7f: 0xb0 0x41 passes, while 0xb0 0x20 fails.
        if (trail < 0x40 || trail == 0x7f || trail == 0xff)
            return false;
    }
    return true;
}

// Tabs and line breaks inside a field would shift the fields of a user-list line.
std::string LineField(std::string_view text) {
    std::string field(text);
    std::replace_if(field.begin(), field.end(), IsControl, ' ');
    return field;
}

// Tabs go only between values, so kRoomCount values give kRoomCount - 1 tabs and no trailing tab.
template <class T, class Format>
std::string Join(const std::array<T, kRoomCount>& values, Format format) {
    std::string joined;
    for (int i = 0; i < kRoomCount; ++i) {
        if (i > 0)
            joined += '\t';
        joined += format(values[i]);
    }
    return joined;
}

} // namespace

bool ValidAccountName(std::string_view name) {
    if (name.size() < kMinAccountName || name.size() > kMaxAccountName)
        return false;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return IsControl(c) || c == ',' || c == '*'; }))
        return false;
    return WholeCharacters(name) && StripLevelSuffix(name) == name;
}

bool ValidRoomName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxRoomNameBytes && WholeCharacters(name) &&
           std::none_of(name.begin(), name.end(), [](char c) { return IsControl(c) || c == '('; });
}

bool ValidRoomPassword(std::string_view password) {
    return !password.empty() && password.size() <= kMaxRoomPasswordBytes &&
           std::none_of(password.begin(), password.end(), IsControl);
}

void FillRoomFields(CdbMsg& reply, const std::array<RoomSettings, kRoomCount>& rooms,
                    const std::array<int, kRoomCount>& levels,
                    const std::array<int, kRoomCount>& counts, int serverLimit) {
    const auto number = [](int value) { return std::to_string(value); };
    // Names and passwords pass through LineField, so a control byte in stored settings cannot add
    // a column or a line; numbers need no such care.
    reply.roomNames = Join(rooms, [](const RoomSettings& r) { return LineField(r.name); });
    reply.roomOpen = Join(rooms, [](const RoomSettings& r) {
        return std::string(1, r.open ? kRoomOpenMark : kRoomClosedMark);
    });
    reply.roomLevels = Join(levels, number);
    reply.roomLimits = Join(rooms, [](const RoomSettings& r) { return std::to_string(r.limit); });
    reply.roomCounts = Join(counts, number);
    reply.roomPasswords = Join(rooms, [](const RoomSettings& r) { return LineField(r.password); });
    reply.serverLimit = serverLimit;
}

RoomTables TablesForLevels(const std::array<int, kRoomCount>& levels) {
    RoomTables tables;
    tables.levels = levels;
    return tables;
}

std::string DisplayName(const Account& account, const EntryLevel& level) {
    return account.name + level.suffixText;
}

std::string FullName(const Account& account, const EntryLevel& level) {
    return MakeFullName(account.image, account.grade, account.name, level.suffixText);
}

std::string UserListLine(const Account& account, const EntryLevel& level) {
    std::string line = DisplayName(account, level);
    // Fields follow the name in a fixed order, each behind a tab; text fields are made tab-free,
    // and numbers cannot hold a tab.
    for (const std::string& field :
         {std::to_string(account.image), std::to_string(level.level), LineField(account.sex),
          LineField(account.company), LineField(account.duty), std::to_string(account.age),
          LineField(account.mailbox)}) {
        line += '\t';
        line += field;
    }
    return line;
}

std::string NameFromFullName(std::string_view fullName) {
    // A text shorter than the offset carries no name and yields an empty string.
    if (fullName.size() < kHeaderNameOffset)
        return {};
    std::string_view name = fullName.substr(kHeaderNameOffset);
    // Each pass removes one trailing suffix, and the loop stops once stripping changes nothing.
    for (std::string_view stripped = StripLevelSuffix(name); stripped != name;
         stripped = StripLevelSuffix(name))
        name = stripped;
    return std::string(name);
}

} // namespace kestrel::server
