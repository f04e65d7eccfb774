/*
 * Turns the six tab-separated room tables of an account reply into RoomTables, then answers
 * questions about them: which rooms to list, which room has a name, whether a user may enter and
 * what level and suffix they take there. Each table is parsed on its own, so the order in
 * FillRoomTables does not matter.
 */
#include "protocol/core/room_table.h"

#include "protocol/core/db_msg.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"

#include <algorithm>

namespace kestrel {

namespace {
// Field i of ten tab-separated fields; fields past the text's end are empty.
std::array<std::string_view, kRoomCount> TenFields(std::string_view text) {
    // Fields past the tenth are dropped; a room with no field keeps an empty view, which the
    // converters turn into "", '\0' or 0.
    std::array<std::string_view, kRoomCount> fields{};
    const auto all = SplitTabs(text);
    for (std::size_t i = 0; i < fields.size() && i < all.size(); ++i)
        fields[i] = all[i];
    return fields;
}

template <class Table, class Convert>
void FillTable(Table& table, std::string_view text, Convert convert) {
    const auto fields = TenFields(text);
    for (int r = 0; r < kRoomCount; ++r)
        table[r] = convert(fields[r]);
}

std::string AsText(std::string_view field) {
    return std::string(field);
}
char FirstChar(std::string_view field) {
    // An empty field gives '\0', which is not the open mark, so that room is never listed.
    return field.empty() ? '\0' : field.front();
}
} // namespace

bool ParseRoomTable(RoomTables& tables, std::string_view text, std::string_view key) {
    if (key == kRoomNamesKey)
        FillTable(tables.names, text, AsText);
    else if (key == kRoomOpenKey)
        FillTable(tables.open, text, FirstChar);
    else if (key == kRoomLevelsKey)
        FillTable(tables.levels, text, ParseDecimal);
    else if (key == kRoomLimitsKey)
        FillTable(tables.limits, text, ParseDecimal);
    else if (key == kRoomCountsKey)
        FillTable(tables.counts, text, ParseDecimal);
    else if (key == kRoomPasswordsKey)
        FillTable(tables.passwords, text, AsText);
    else
        return false;
    return true;
}

void FillRoomTables(RoomTables& tables, const CdbMsg& reply) {
    ParseRoomTable(tables, reply.roomNames, kRoomNamesKey);
    ParseRoomTable(tables, reply.roomOpen, kRoomOpenKey);
    ParseRoomTable(tables, reply.roomLevels, kRoomLevelsKey);
    ParseRoomTable(tables, reply.roomLimits, kRoomLimitsKey);
    ParseRoomTable(tables, reply.roomCounts, kRoomCountsKey);
    ParseRoomTable(tables, reply.roomPasswords, kRoomPasswordsKey);
}

std::vector<RoomListEntry> ListedRooms(const RoomTables& tables) {
    std::vector<RoomListEntry> entries;
    for (int r = 0; r < kRoomCount; ++r) {
        if (tables.open[r] == kRoomOpenMark)
            entries.push_back({r, tables.names[r], tables.counts[r]});
    }
    return entries;
}

bool IsNoRoomPassword(std::string_view password) {
    return password == kNoRoomPassword || password == "N";
}

int FindRoomByName(const RoomTables& tables, std::string_view name) {
    // Rooms whose field was missing have an empty name, so an empty name finds the first such
    // room.
    const auto it = std::find(tables.names.begin(), tables.names.end(), name);
    return it == tables.names.end() ? -1 : static_cast<int>(it - tables.names.begin());
}

EntryVerdict CheckRoomEntry(const RoomTables& tables, int serverLimit, int room,
                            std::string_view typedPassword) {
    // The server limit comes first and binds every level; counts 50 against a serverLimit of 50
    // gives ServerFull.
    if (tables.counts[room] >= serverLimit)
        return EntryVerdict::ServerFull;
    const int level = tables.levels[room];
    if (level >= kManagerLevel)
        return EntryVerdict::Enter;
    // Levels below kHostLevel face the room limit, so counts 10 against limits 10 gives RoomFull;
    // other levels skip it but still face the password.
    if (level < kHostLevel && tables.counts[room] >= tables.limits[room])
        return EntryVerdict::RoomFull;
    const std::string& password = tables.passwords[room];
    if (IsNoRoomPassword(password))
        return EntryVerdict::Enter;
    // An empty typed password never matches, so a room whose password is neither "n" nor "N"
    // always needs one typed.
    if (!typedPassword.empty() && typedPassword == password)
        return EntryVerdict::Enter;
    return EntryVerdict::WrongPassword;
}

EntryLevel LevelOnEntry(const RoomTables& tables, int room) {
    EntryLevel result;
    // Only when all ten rooms give the user at least kSystemEveryRoomLevel does the user take the
    // system level, whatever room they enter.
    const bool system = std::all_of(tables.levels.begin(), tables.levels.end(),
                                    [](int level) { return level >= kSystemEveryRoomLevel; });
    if (system) {
        result.level = kSystemLevel;
        result.band = LevelBand::System;
    } else {
        result.level = tables.levels[room];
        result.band = BandOfLevel(result.level);
    }
    result.suffixText = LevelSuffixText(result.band);
    return result;
}

std::string FullNameOnEntry(std::string_view fullName, const EntryLevel& level) {
    // With no new suffix, any old suffix stays in the name.
    if (level.suffixText.empty())
        return std::string(fullName);
    return std::string(StripLevelSuffix(fullName)) + level.suffixText;
}

} // namespace kestrel
