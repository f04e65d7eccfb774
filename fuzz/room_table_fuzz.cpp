/*
 * Parses the same arbitrary text as each of the six room tables into one RoomTables, then runs the
 * entry check for every room ListedRooms reports and the entry level for one room.
 */
#include "protocol/core/room_table.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kestrel::RoomTables tables;
    for (std::string_view key :
         {kestrel::kRoomNamesKey, kestrel::kRoomOpenKey, kestrel::kRoomLevelsKey,
          kestrel::kRoomLimitsKey, kestrel::kRoomCountsKey, kestrel::kRoomPasswordsKey})
        kestrel::ParseRoomTable(tables, text, key);
    for (const auto& entry : kestrel::ListedRooms(tables))
        kestrel::CheckRoomEntry(tables, 500, entry.room, text);
    // Taking the input size modulo kRoomCount keeps the room index within range for any input
    // length.
    kestrel::LevelOnEntry(tables, size % kestrel::kRoomCount);
    return 0;
}
