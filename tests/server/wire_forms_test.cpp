/*
 * Checks the server's wire-form helpers against exact byte strings: account name checks,
 * tab-separated user-list lines, room fields, name extraction from full names, and the Throttle
 * token bucket. Expected GBK text is built with Gbk() and Hex(), so multibyte characters are
 * compared byte for byte. Tabs and line breaks inside values are expected to come out as spaces,
 * so that the tab-separated fields stay aligned.
 */
#include "protocol/core/gbk.h"
#include "server/core/presence.h"
#include "server/core/wire_forms.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel::server {
namespace {

using test::Hex;

TEST(WireForms, AccountNames) {
    // Valid names are 2 to 23 bytes long. Tabs, newlines, commas, asterisks and a trailing host
    // suffix make a name invalid. A GBK lead byte with no trail byte, or with 0x09 as its trail,
    // is also invalid.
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

TEST(WireForms, UserListLines) {
    // Name with suffix, image, level, sex, company, position, age, mailbox; tab-separated, GBK.
    Account alice;
    alice.name = "alice";
    alice.image = 12;
    alice.sex = Gbk("女");
    alice.company = "big\tco"; // a tab would shift every later field
    alice.duty = "boss";
    alice.age = 41;
    alice.mailbox = "a@b.c";
    Account bob;
    bob.name = "bob";
    bob.sex = Gbk("男");
    // CR and LF each become a space, which gives "line  break" with two spaces.
    bob.duty = "line\r\nbreak";
    const struct {
        const Account& account;
        int level;
        std::string suffix;
        std::string line;
    } cases[] = {
        {alice, 30, Hex("28 D6F7 B3D6 29"),
         "alice" + Hex("28 D6F7 B3D6 29") + "\t12\t30\t" + Hex("C5AE") +
             "\tbig co\tboss\t41\ta@b.c"},
        {bob, 0, "", "bob\t0\t0\t" + Hex("C4D0") + "\t\tline  break\t0\t"},
        {bob, 100, Hex("28 CFB5 CDB3 29"),
         "bob" + Hex("28 CFB5 CDB3 29") + "\t0\t100\t" + Hex("C4D0") + "\t\tline  break\t0\t"},
    };
    for (const auto& c : cases) {
        EntryLevel level;
        level.level = c.level;
        // The suffix follows the name directly. The level fills the third field, after the image.
        level.suffixText = c.suffix;
        EXPECT_EQ(UserListLine(c.account, level), c.line) << c.account.name << " " << c.level;
    }
}

TEST(WireForms, NameFromFullNameDropsOneOrTwoSuffixes) {
    const std::string host = Gbk("(主持)");
    // The first seven characters are dropped. "short" is too short to have them and yields an
    // empty name.
    EXPECT_EQ(NameFromFullName("0301001bob"), "bob");
    EXPECT_EQ(NameFromFullName("0301001bob" + host), "bob");
    EXPECT_EQ(NameFromFullName("0301001bob" + host + host), "bob");
    EXPECT_EQ(NameFromFullName("short"), "");
}

TEST(WireForms, RoomFieldsAreTenTabSeparatedEntriesInRoomOrder) {
    std::array<RoomSettings, kRoomCount> rooms;
    for (int i = 0; i < kRoomCount; ++i)
        rooms[i].name = "r" + std::to_string(i);
    rooms[3].open = false;
    rooms[4].password = "pw";
    rooms[5].limit = 7;
    rooms[6].name = "tab\there"; // tabs would shift the rooms that follow
    rooms[7].password = "p\nw";
    // Only rooms 0 and 9 differ from zero, so an entry placed in the wrong position would show up.
    const std::array<int, kRoomCount> levels{0, 30, 0, 0, 0, 0, 0, 0, 0, 100};
    const std::array<int, kRoomCount> counts{1, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    CdbMsg reply;
    FillRoomFields(reply, rooms, levels, counts, 500);
    EXPECT_EQ(reply.roomNames, "r0\tr1\tr2\tr3\tr4\tr5\ttab here\tr7\tr8\tr9");
    EXPECT_EQ(reply.roomOpen, "y\ty\ty\tn\ty\ty\ty\ty\ty\ty");
    EXPECT_EQ(reply.roomLevels, "0\t30\t0\t0\t0\t0\t0\t0\t0\t100");
    // Rooms without a set limit show 50; room 5 shows its own 7.
    EXPECT_EQ(reply.roomLimits, "50\t50\t50\t50\t50\t7\t50\t50\t50\t50");
    EXPECT_EQ(reply.roomCounts, "1\t0\t0\t0\t0\t0\t0\t0\t0\t9");
    // Rooms without a password show "n". A password is shown as itself, with its newline turned
    // into a space.
    EXPECT_EQ(reply.roomPasswords, "n\tn\tn\tn\tpw\tn\tn\tp w\tn\tn");
    EXPECT_EQ(reply.serverLimit, 500);
}

TEST(Throttle, AllowsABurstThenRefillsOverTheWindow) {
    // Twenty tokens per ten seconds means one token comes back every 500 ms.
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
