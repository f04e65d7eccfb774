#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "server/core/presence.h"
#include "server/core/wire_forms.h"

#include <gtest/gtest.h>

namespace kestrel::server {
namespace {

TEST(WireForms, AccountNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"ab", true},
        {std::string(23, 'n'), true},
        {Gbk("张三"), true},
        {"a", false},
        {std::string(24, 'n'), false},
        {"tab\there", false},
        {"new\nline", false},
        {"a,b", false},
        {"a*b", false},
        {"bob" + Gbk("(主持)"), false},
        {std::string("ab\xd5", 3), false}, // ends inside a two-byte character
        {std::string("a\xd5\x09b", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidAccountName(c.name), c.valid) << c.name;
}

TEST(WireForms, UserListLineReadsBackAsTheClientParsesIt) {
    Account account;
    account.name = "alice";
    account.image = 12;
    account.sex = Gbk("女");
    account.company = "big\tco"; // a tab would shift every later field
    account.duty = "boss";
    account.age = 41;
    account.mailbox = "a@b.c";
    EntryLevel level;
    level.level = 30;
    level.suffixText = Gbk("(主持)");
    const UserInfo info = ParseUserListLine(UserListLine(account, level));
    EXPECT_EQ(info.name, "alice" + Gbk("(主持)"));
    EXPECT_EQ(info.image, 12);
    EXPECT_EQ(info.level, 30);
    EXPECT_EQ(info.sex, '0');
    EXPECT_EQ(info.company, "big co");
    EXPECT_EQ(info.title, "boss");
    EXPECT_EQ(info.age, 41);
    EXPECT_EQ(info.mailbox, "a@b.c");
}

TEST(WireForms, NameFromFullNameDropsOneOrTwoSuffixes) {
    const std::string host = Gbk("(主持)");
    EXPECT_EQ(NameFromFullName("0301001bob"), "bob");
    EXPECT_EQ(NameFromFullName("0301001bob" + host), "bob");
    EXPECT_EQ(NameFromFullName("0301001bob" + host + host), "bob");
    EXPECT_EQ(NameFromFullName("short"), "");
}

TEST(WireForms, RoomFieldsParseIntoTheClientsTables) {
    std::array<RoomSettings, kRoomCount> rooms;
    for (int i = 0; i < kRoomCount; ++i)
        rooms[i].name = "room" + std::to_string(i);
    rooms[3].open = false;
    rooms[4].password = "pw";
    rooms[5].limit = 7;
    const std::array<int, kRoomCount> levels{0, 30, 0, 0, 0, 0, 0, 0, 0, 100};
    const std::array<int, kRoomCount> counts{1, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    CdbMsg reply;
    FillRoomFields(reply, rooms, levels, counts, 500);
    RoomTables tables;
    FillRoomTables(tables, reply);
    EXPECT_EQ(tables.names[9], "room9");
    EXPECT_EQ(tables.open[3], 'n');
    EXPECT_EQ(tables.open[2], 'y');
    EXPECT_EQ(tables.passwords[4], "pw");
    EXPECT_EQ(tables.limits[5], 7);
    EXPECT_EQ(tables.levels[1], 30);
    EXPECT_EQ(tables.counts[9], 9);
    EXPECT_EQ(reply.serverLimit, 500);
}

TEST(Throttle, AllowsABurstThenRefillsOverTheWindow) {
    Throttle throttle(20, std::chrono::seconds(10));
    const auto start = Throttle::Clock::now();
    int passed = 0;
    for (int i = 0; i < 30; ++i)
        passed += throttle.Allow(start);
    EXPECT_EQ(passed, 20);
    EXPECT_TRUE(throttle.Allow(start + std::chrono::milliseconds(500))); // one token back
    EXPECT_FALSE(throttle.Allow(start + std::chrono::milliseconds(500)));
    passed = 0;
    for (int i = 0; i < 30; ++i)
        passed += throttle.Allow(start + std::chrono::seconds(60));
    EXPECT_EQ(passed, 20) << "the bucket must not fill beyond its capacity";
}

} // namespace
} // namespace kestrel::server
