/*
 * Checks CBaibanMsg's record encoding against bytes built by hand. A record is a length-prefixed
 * header, a 4-byte lastSlot, the type, a 2-byte changed field and kBoardSlots slots. Each slot
 * holds five little-endian 32-bit values, a length byte and text. Decoding goes through
 * ArchiveReader, including oversized headers and input cut short.
 */
#include "protocol/core/archive.h"
#include "protocol/whiteboard/board_msg.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Hex;

std::string ResetRecordBytes(const std::string& type) {
    // The header is length byte 0x1E, then 30 stars, followed by lastSlot -1 as FF FF FF FF, the
    // type and changed as two zero bytes.
    std::string bytes =
        Hex("1E") + std::string(30, '*') + Hex("FF FF FF FF") + test::Short(type) + Hex("00 00");
    for (int slot = 0; slot < kBoardSlots; ++slot)
        bytes += std::string(20, '\0') + Hex("00");
    return bytes;
}

TEST(CBaibanMsg, ResetRecordMatchesHandWrittenBytes) {
    CBaibanMsg msg;
    msg.type = "junk";
    msg.records[5].kind = 3;
    msg.texts[33] = "x";
    msg.lastSlot = 4;
    msg.Reset();
    const std::string expected = ResetRecordBytes("0");
    // 31 + 4 + 2 + 2 + 34 × 21 = 753 bytes; the two type bytes are a length byte plus "0", and the
    // 34 is kBoardSlots.
    EXPECT_EQ(expected.size(), 31u + 4 + 2 + 2 + 34 * 21);
    EXPECT_EQ(EncodeRecord(msg), expected);
}

TEST(CBaibanMsg, SlotsRoundTripInFieldOrder) {
    CBaibanMsg msg;
    msg.type = "250";
    msg.lastSlot = 2;
    msg.changed = 0x10001;
    msg.records[2] = {7, -1, 300, 40, 50};
    msg.texts[2] = "hello";
    msg.header[board::kEditMarkIndex] = board::kEditMark;
    const std::string bytes = EncodeRecord(msg);

    // Slot 2 starts after header (31), lastSlot (4), type (4), changed (2) and two empty slots.
    const std::size_t slot2 = 31 + 4 + 4 + 2 + 2 * 21;
    // 0x10001 keeps only its low 16 bits on the wire, 01 00, so it decodes as 1.
    EXPECT_EQ(bytes.substr(31 + 4 + 4, 2), Hex("01 00")) << "changed keeps its low 16 bits";
    // The values are written in field order: 7, then -1 as FFFFFFFF, then 300 as 2C010000, then 40
    // and 50, followed by the text length 5 and "hello".
    EXPECT_EQ(bytes.substr(slot2, 26),
              Hex("07000000 FFFFFFFF 2C010000 28000000 32000000 05") + "hello");

    CBaibanMsg decoded;
    ArchiveReader reader(bytes.data(), bytes.size());
    decoded.Serialize(reader);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(decoded.records[2].y, 300);
    EXPECT_EQ(decoded.records[2].x, -1);
    EXPECT_EQ(decoded.texts[2], "hello");
    EXPECT_EQ(decoded.header[3], 'z');
    EXPECT_EQ(decoded.changed, 1);
}

TEST(CBaibanMsg, LongHeaderKeepsFirst30AndTruncationNeedsMore) {
    std::string bytes = ResetRecordBytes("1");
    // A 35-byte header replaces the 31-byte one. Decoding keeps the first 30 bytes and skips the
    // other five, which is why the type after it still reads "1".
    bytes.replace(0, 31, Hex("23") + std::string(30, 'h') + "hhhhh");
    CBaibanMsg decoded;
    ArchiveReader reader(bytes.data(), bytes.size());
    decoded.Serialize(reader);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(std::string(decoded.header.data(), 30), std::string(30, 'h'));
    EXPECT_EQ(decoded.type, "1");

    // One byte short gives NeedMore rather than a hard error, so a caller can wait for more input.
    ArchiveReader partial(bytes.data(), bytes.size() - 1);
    CBaibanMsg other;
    other.Serialize(partial);
    EXPECT_EQ(partial.status(), DecodeStatus::NeedMore);
}

} // namespace
} // namespace kestrel
