// The texts the server builds for the wire (user-list lines, room tables, full names) and the
// checks on names that end up inside them.
#pragma once

#include "protocol/core/db_msg.h"
#include "protocol/core/room_table.h"
#include "server/store/store.h"

#include <string>
#include <string_view>

namespace kestrel::server {

// A command header holds at most 23 bytes of name.
inline constexpr std::size_t kMinAccountName = 2;
inline constexpr std::size_t kMaxAccountName = 23;
inline constexpr std::size_t kMinPassword = 2;

// 2 to 23 GBK bytes, whole characters, no control bytes (tab included), "," or "*", and no
// trailing level suffix (it would make the name compare equal to another user's).
bool ValidAccountName(std::string_view name);
// Up to 20 bytes, not empty, whole characters, no control bytes and no "(" (the room list
// cuts a name there).
bool ValidRoomName(std::string_view name);
// Up to 20 bytes, not empty, no control bytes (tables are tab-separated).
bool ValidRoomPassword(std::string_view password);

// A user's tables for the login reply: names, open marks, the user's levels, limits, live
// counts and passwords, tab-separated in room order.
void FillRoomFields(CdbMsg& reply, const std::array<RoomSettings, kRoomCount>& rooms,
                    const std::array<int, kRoomCount>& levels,
                    const std::array<int, kRoomCount>& counts, int serverLimit);

// The user's tables as the room rules read them (for the level a user has in a room).
RoomTables TablesForLevels(const std::array<int, kRoomCount>& levels);

// The display name with its level suffix, as rosters show it.
std::string DisplayName(const Account& account, const EntryLevel& level);
// The full name the user's own client builds: image, grade, "001", name, suffix.
std::string FullName(const Account& account, const EntryLevel& level);
// One user-list line: name with suffix, image, level, sex, company, position, age, mailbox.
std::string UserListLine(const Account& account, const EntryLevel& level);

// The display name a record's `from` carries: without the first seven bytes and without any
// level suffix (a host's enter record carries it twice).
std::string NameFromFullName(std::string_view fullName);

} // namespace kestrel::server
