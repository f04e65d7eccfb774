/*
 * Checks how tab-separated room tables are parsed into RoomTables, which rooms are listed as open,
 * and the rules for entering a room. These rules cover the verdict CheckRoomEntry gives and the
 * level and name suffix a user takes on entry. Each table is parsed by its key into fixed arrays
 * of kRoomCount entries, and the entry checks read those arrays by room index.
 */
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Fields fill entries 0 to 9 in order. A missing or empty field gives "" or 0, and fields past the
// tenth are dropped, so "10" lands in counts[9] and 11 and 12 vanish.
TEST(ParseRoomTable, TenFieldsMissingEmptyExtraIgnored) {
    RoomTables t;
    ASSERT_TRUE(ParseRoomTable(t, "a\tb\t\td", kRoomNamesKey));
    EXPECT_EQ(t.names[0], "a");
    EXPECT_EQ(t.names[2], "");
    EXPECT_EQ(t.names[3], "d");
    EXPECT_EQ(t.names[9], "");

    ASSERT_TRUE(ParseRoomTable(t, "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12", kRoomCountsKey));
    EXPECT_EQ(t.counts[9], 10);

    // Numbers take the leading integer after any spaces: " 45x" gives 45, "abc" gives 0, and "-3"
    // stays negative.
    ASSERT_TRUE(ParseRoomTable(t, " 45x\tabc\t-3", kRoomLevelsKey));
    EXPECT_EQ(t.levels[0], 45);
    EXPECT_EQ(t.levels[1], 0);
    EXPECT_EQ(t.levels[2], -3);
    EXPECT_EQ(t.levels[3], 0);

    // The open table keeps each field's first character, or '\0' for an empty field.
    ASSERT_TRUE(ParseRoomTable(t, "yes\t\tn", kRoomOpenKey));
    EXPECT_EQ(t.open[0], 'y');
    EXPECT_EQ(t.open[1], '\0');
    EXPECT_EQ(t.open[2], 'n');

    // An unknown key parses nothing and returns false.
    EXPECT_FALSE(ParseRoomTable(t, "x", "nosuchtable"));
    ParseRoomTable(t, "", kRoomNamesKey);
    EXPECT_EQ(t.names[0], "") << "an empty text empties every entry";
}

// Only rooms flagged 'y' are listed, each with its table index and count. Closed room 1 leaves a
// gap, and room 2 keeps index 2 with 0 present.
TEST(RoomList, OnlyOpenRoomsAreListedWithTheirCounts) {
    RoomTables t;
    ParseRoomTable(t, Gbk("大厅\t关着\t三号"), kRoomNamesKey);
    ParseRoomTable(t, "y\tn\ty", kRoomOpenKey);
    ParseRoomTable(t, "3\t4\t0", kRoomCountsKey);
    const auto rooms = ListedRooms(t);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].room, 0);
    EXPECT_EQ(rooms[0].name, Gbk("大厅"));
    EXPECT_EQ(rooms[0].present, 3);
    EXPECT_EQ(rooms[1].room, 2);
    EXPECT_EQ(rooms[1].name, Gbk("三号"));
    EXPECT_EQ(rooms[1].present, 0);

    // FindRoomByName returns the room's index, or -1 when no name matches.
    EXPECT_EQ(FindRoomByName(t, Gbk("三号")), 2);
    EXPECT_EQ(FindRoomByName(t, "none"), -1);
}

// Room 4 is checked with 500 as the second argument, and a room count of 500 gives ServerFull at
// both level 0 and level 100. From level 80 nothing else is checked. From 30 to 79 only the
// password is checked, so a full room can be entered. Below 30, a room whose count reaches its
// limit is refused before the password is looked at. A stored "n" or "N" means no password, and
// the comparison is case-sensitive. An empty stored password refuses empty input.
TEST(RoomEntry, LevelsDecideWhichChecksApply) {
    struct Case {
        int level;
        int count;
        int limit;
        const char* password;
        const char* typed;
        EntryVerdict verdict;
    } cases[] = {
        {80, 50, 50, "secret", "", EntryVerdict::Enter},
        {100, 50, 50, "secret", "wrong", EntryVerdict::Enter},
        {30, 50, 50, "secret", "secret", EntryVerdict::Enter},
        {30, 50, 50, "secret", "", EntryVerdict::WrongPassword},
        {79, 60, 50, "n", "", EntryVerdict::Enter},
        {29, 50, 50, "secret", "secret", EntryVerdict::RoomFull},
        {29, 50, 50, "secret", "", EntryVerdict::RoomFull},   // room space before the password
        {0, 500, 50, "secret", "", EntryVerdict::ServerFull}, // server limit before all else
        {29, 49, 50, "secret", "secret", EntryVerdict::Enter},
        {29, 49, 50, "secret", "Secret", EntryVerdict::WrongPassword},
        {0, 0, 50, "N", "", EntryVerdict::Enter},
        {0, 0, 50, "n", "anything", EntryVerdict::Enter},
        {0, 0, 50, "", "", EntryVerdict::WrongPassword},
        {0, 500, 900, "n", "", EntryVerdict::ServerFull},
        {100, 500, 900, "n", "", EntryVerdict::ServerFull},
    };
    for (const auto& c : cases) {
        RoomTables t;
        t.levels[4] = c.level;
        t.counts[4] = c.count;
        t.limits[4] = c.limit;
        t.passwords[4] = c.password;
        EXPECT_EQ(CheckRoomEntry(t, 500, 4, c.typed), c.verdict)
            << "level " << c.level << " count " << c.count << " password " << c.password;
    }
}

// The level is the room's own level, and the suffix follows from it: none below 30, (主持) from 30
// to 79, (管理) from 80 to 100, and none above 100. When all ten rooms are at 90 or more, the level
// becomes 100 with (系统). A single room at 89 prevents that, leaving 90 and (管理).
TEST(RoomEntry, LevelAndSuffixOnEntry) {
    struct Case {
        std::array<int, kRoomCount> levels;
        int room;
        int level;
        const char* suffix;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0, ""},
        {{0, 29, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 29, ""},
        {{0, 30, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 30, "(主持)"},
        {{0, 79, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 79, "(主持)"},
        {{0, 80, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 80, "(管理)"},
        {{0, 100, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 100, "(管理)"},
        {{0, 101, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 101, ""},
        {{90, 90, 90, 90, 90, 90, 90, 90, 90, 90}, 3, 100, "(系统)"},
        {{90, 90, 90, 90, 90, 90, 90, 90, 90, 89}, 3, 90, "(管理)"},
    };
    for (const auto& c : cases) {
        RoomTables t;
        t.levels = c.levels;
        const EntryLevel entry = LevelOnEntry(t, c.room);
        EXPECT_EQ(entry.level, c.level);
        EXPECT_EQ(entry.suffixText, Gbk(c.suffix));
    }

    RoomTables t;
    t.levels[0] = 85;
    const EntryLevel manager = LevelOnEntry(t, 0);
    // FullNameOnEntry adds the new suffix or replaces an existing one, and an empty new suffix
    // leaves the name as it was.
    EXPECT_EQ(FullNameOnEntry("0703001ab", manager), "0703001ab" + Gbk("(管理)"));
    EXPECT_EQ(FullNameOnEntry("0703001ab" + Gbk("(主持)"), manager), "0703001ab" + Gbk("(管理)"));
    EXPECT_EQ(FullNameOnEntry("0703001ab" + Gbk("(主持)"), LevelOnEntry(RoomTables(), 0)),
              "0703001ab" + Gbk("(主持)"))
        << "without a new suffix the name is left as it is";
}

} // namespace
} // namespace kestrel
