// The server's ten rooms as the login reply describes them, the room list shown to the user
// and the rules for entering a room.
#pragma once

#include "protocol/chat/user_info.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct CdbMsg;

inline constexpr int kRoomCount = 10;
// Bounds of the room settings a manager may give: users admitted, name and password bytes.
inline constexpr int kMaxRoomLimit = 250;
inline constexpr std::size_t kMaxRoomNameBytes = 20;
inline constexpr std::size_t kMaxRoomPasswordBytes = 20;
// The open marks of the tables: only rooms marked open are listed.
inline constexpr char kRoomOpenMark = 'y';
inline constexpr char kRoomClosedMark = 'n';
// The room password that asks for none; "N" counts as well.
inline constexpr std::string_view kNoRoomPassword = "n";
bool IsNoRoomPassword(std::string_view password);

struct RoomTables {
    std::array<std::string, kRoomCount> names;
    std::array<char, kRoomCount> open{};           // "y" marks a room that is listed
    std::array<int, kRoomCount> levels{};          // the user's own level per room
    std::array<int, kRoomCount> limits{};          // users admitted per room
    std::array<int, kRoomCount> counts{};          // users present per room
    std::array<std::string, kRoomCount> passwords; // "n" or "N": no password
};

// The keys that name the tables.
inline constexpr std::string_view kRoomNamesKey = "roomnamelist";
inline constexpr std::string_view kRoomOpenKey = "roomopenlist";
inline constexpr std::string_view kRoomLevelsKey = "guanlijibie";
inline constexpr std::string_view kRoomLimitsKey = "roomusercount";
inline constexpr std::string_view kRoomCountsKey = "roomusercountnow";
inline constexpr std::string_view kRoomPasswordsKey = "roommima";

// Fills the table named by `key` from tab-separated text: exactly ten fields, missing ones
// empty or 0, extra ones ignored. False for an unknown key.
bool ParseRoomTable(RoomTables& tables, std::string_view text, std::string_view key);
// All six tables from an account reply.
void FillRoomTables(RoomTables& tables, const CdbMsg& reply);

struct RoomListEntry {
    int room;
    std::string name; // GBK
    int present;      // users in the room
};
// The rooms whose open mark is "y", in room order.
std::vector<RoomListEntry> ListedRooms(const RoomTables& tables);

// The first room with exactly this name, or -1.
int FindRoomByName(const RoomTables& tables, std::string_view name);

enum class EntryVerdict { Enter, ServerFull, RoomFull, WrongPassword };

// Whether the user may enter room `room` (0-9) with the typed room password.
EntryVerdict CheckRoomEntry(const RoomTables& tables, int serverLimit, int room,
                            std::string_view typedPassword);

// Level and suffix a user takes on entering a room.
struct EntryLevel {
    int level = 0;
    LevelBand band = LevelBand::Ordinary;
    std::string suffixText; // "(" + level name + ")" or empty
};
EntryLevel LevelOnEntry(const RoomTables& tables, int room);

// The own full name after entry: any old suffix replaced by the new one; unchanged when the
// new level carries no suffix.
std::string FullNameOnEntry(std::string_view fullName, const EntryLevel& level);

} // namespace kestrel
