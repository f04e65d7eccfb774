/*
 * Checks the CdbMsg record against bytes laid out by hand. Each Short() piece is one string field
 * and Hex() spells the remaining bytes. The reply test also feeds the decoded message to
 * FillRoomTables.
 */
#include "protocol/core/archive.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Hex;
using test::Short;

// A login request sets only name, password and code, so every other field must encode as zero or
// empty.
TEST(CdbMsg, LoginRequestMatchesHandWrittenBytes) {
    CdbMsg msg;
    msg.name = "ab";
    msg.password = "pw";
    msg.code = account::kLogin;
    const std::string expected = Short("ab") + Short("pw") + Hex("00 00 00") +
                                 Hex("00000000 00000000 00000000 01000000") + Hex("00") +
                                 Hex("00 00 00 00 00 00") + Hex("00000000");
    EXPECT_EQ(EncodeRecord(msg), expected);
}

TEST(CdbMsg, LoginReplyWithTenRoomsDecodes) {
    // Room data arrives as tab-separated lists with one entry per room, ten rooms in each.
    const std::string names = Gbk("大厅\t二号\t三号\t四号\t五号\t六号\t七号\t八号\t九号\t十号");
    const std::string bytes =
        Short("ab") + Hex("00") + Short(Gbk("男")) + Short("unit") + Short("duty") +
        Hex("12000000 07000000 03000000 0B000000") + Short("a@b") + Short(names) +
        Short("y\ty\tn\ty\ty\ty\ty\ty\ty\ty") + Short("0\t30\t80\t0\t0\t0\t0\t0\t0\t0") +
        Short("50\t50\t50\t50\t50\t50\t50\t50\t50\t50") + Short("1\t2\t0\t0\t0\t0\t0\t0\t0\t9") +
        Short("n\tsecret\tn\tn\tn\tn\tn\tn\tn\tN") + Hex("F4010000");
    CdbMsg msg;
    ArchiveReader reader(bytes.data(), bytes.size());
    msg.Serialize(reader);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(reader.position(), bytes.size());
    EXPECT_EQ(msg.age, 18);
    EXPECT_EQ(msg.image, 7);
    EXPECT_EQ(msg.grade, 3);
    EXPECT_EQ(msg.code, account::kLoginAccepted);
    EXPECT_EQ(msg.mailbox, "a@b");
    // The closing F4010000 is 500 as a 32-bit little-endian value.
    EXPECT_EQ(msg.serverLimit, 500);

    // FillRoomTables splits each list into per-room entries by index, with levels and counts read
    // as numbers.
    RoomTables tables;
    FillRoomTables(tables, msg);
    EXPECT_EQ(tables.names[0], Gbk("大厅"));
    EXPECT_EQ(tables.names[9], Gbk("十号"));
    EXPECT_EQ(tables.open[2], 'n');
    EXPECT_EQ(tables.levels[2], 80);
    EXPECT_EQ(tables.counts[9], 9);
    EXPECT_EQ(tables.passwords[1], "secret");

    EXPECT_EQ(EncodeRecord(msg), bytes) << "re-encoding gives the same bytes";
}

} // namespace
} // namespace kestrel
