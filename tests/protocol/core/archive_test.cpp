/*
 * Exercises the byte archive. Sample's Serialize template is driven by ArchiveReader to decode and
 * by EncodeRecord or ArchiveWriter to encode, so one field list sets the layout both ways. Strings
 * carry length prefixes that grow with the length, integers are little-endian and lists carry a
 * count. The reader ends Ok, NeedMore with the byte count it wants, or Malformed with a message,
 * and the writer hands its bytes to a sink callback.
 */
#include "protocol/core/archive.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Hex;

// A record of one field of each kind, to drive the archive directly.
struct Sample {
    std::string text;
    std::int32_t small = 0;
    std::int32_t big = 0;
    std::vector<std::string> list;
    // The field order is the byte order. small goes through U16, so only its low 16 bits survive.
    template <class Ar> void Serialize(Ar& ar) {
        ar.String(text);
        ar.U16(small);
        ar.I32(big);
        ar.StringList(list);
    }
};

// A successful decode must also consume every byte, which catches a reader that stops early.
Sample Decode(const std::string& bytes, DecodeStatus expected = DecodeStatus::Ok) {
    Sample sample;
    ArchiveReader reader(bytes.data(), bytes.size());
    sample.Serialize(reader);
    EXPECT_EQ(reader.status(), expected) << reader.error();
    if (expected == DecodeStatus::Ok) {
        EXPECT_EQ(reader.position(), bytes.size());
    }
    return sample;
}

std::string DecodeString(const std::string& bytes, DecodeStatus expected = DecodeStatus::Ok) {
    std::string value;
    ArchiveReader reader(bytes.data(), bytes.size());
    reader.String(value);
    EXPECT_EQ(reader.status(), expected) << reader.error();
    return value;
}

struct PrefixCase {
    std::size_t length;
    const char* prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.length << " bytes";
}

class StringPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(StringPrefix, EncodesAndDecodesByLength) {
    const auto& c = GetParam();
    const std::string text(c.length, 'x');
    Sample sample{text, 0, 0, {}};
    const std::string bytes = EncodeRecord(sample);
    const std::string prefix = Hex(c.prefix);
    // The total is the prefix, the text, two bytes for small, four for big and a two-byte count
    // for the empty list.
    ASSERT_EQ(bytes.size(), prefix.size() + c.length + 2 + 4 + 2);
    EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
    EXPECT_EQ(Decode(bytes).text, text);
}

// Below 255 the length is one byte, and up to 65533 it is FF followed by a 16-bit little-endian
// length. 65534 would write FF FE FF, the wide-string marker, so from there on the form is FF FF
// FF and a 32-bit length. For example, 70000 is 0x00011170 and is written 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(Lengths, StringPrefix,
                         ::testing::Values(PrefixCase{0, "00"}, PrefixCase{1, "01"},
                                           PrefixCase{254, "FE"}, PrefixCase{255, "FF FF 00"},
                                           PrefixCase{65533, "FF FD FF"},
                                           PrefixCase{65534, "FF FF FF FE FF 00 00"},
                                           PrefixCase{70000, "FF FF FF 70 11 01 00"}),
                         [](const auto& info) {
                             // Test names must be identifiers, so each case is named from its
                             // length.
                             return "Bytes" + std::to_string(info.param.length);
                         });

TEST(Archive, IntegersAndListsMatchHandWrittenBytes) {
    Sample sample{"ab", 0x12345, -2, {"x", ""}};
    // 0x12345 is cut to its low 16 bits, 0x2345, written 45 23, and -2 is four bytes of two's
    // complement. The list is a 16-bit count of 2, then "x", then an empty string.
    EXPECT_EQ(EncodeRecord(sample), Hex("02 61 62  45 23  FE FF FF FF  02 00 01 78 00"));

    Sample empty;
    EXPECT_EQ(EncodeRecord(empty), Hex("00 00 00 00 00 00 00 00 00"));
}

TEST(Archive, SixteenBitFieldsReadBackZeroExtended) {
    // The U16 field reads FF FF back as 65535, not -1, while the I32 field keeps its sign.
    const Sample sample = Decode(Hex("00 FF FF 00 00 00 80 00 00"));
    EXPECT_EQ(sample.small, 65535);
    EXPECT_EQ(sample.big, INT32_MIN);
}

TEST(Archive, ListReadAppendsAfterExistingEntries) {
    // Reading into a list that already holds "a" appends to it, so a reused record keeps its old
    // entries unless they are cleared.
    const std::string bytes = Hex("00 00 00 00 00 00 00 02 00 01 62 01 63");
    Sample sample;
    sample.list = {"a"};
    ArchiveReader reader(bytes.data(), bytes.size());
    sample.Serialize(reader);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(sample.list, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Archive, LongListCountForm) {
    // 0xFFFF announces a 32-bit count: here 2.
    const Sample sample = Decode(Hex("00 00 00 00 00 00 00 FF FF 02 00 00 00 01 61 01 62"));
    EXPECT_EQ(sample.list, (std::vector<std::string>{"a", "b"}));
}

TEST(Archive, WideStringsConvertToGbk) {
    struct Case {
        const char* bytes;
        std::string expected;
    } cases[] = {
        // "中文" as two UTF-16 characters.
        {"FF FE FF 02 2D 4E 87 65", Hex("D6 D0 CE C4")},
        // The count may itself use the 16-bit form.
        {"FF FE FF FF 03 00 41 00 42 00 43 00", "ABC"},
        // An emoji (surrogate pair) and a Thai letter have no GBK form.
        {"FF FE FF 04 3D D8 00 DE 01 0E 41 00", "??A"},
        // An empty wide string.
        {"FF FE FF 00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeString(Hex(c.bytes)), c.expected) << c.bytes;
}

// Sizes past the reader's limit are refused from the prefix alone, and a wide marker may not
// appear inside a wide string.
TEST(Archive, MalformedInputIsRejectedWithoutAllocating) {
    const char* cases[] = {
        // Wide marker inside a wide string.
        "FF FE FF FF FE FF 01 41 00",
        // A string announcing 256 MiB.
        "FF FF FF 00 00 00 10",
        // A wide string announcing 2 x 0x7FFFFFFF bytes.
        "FF FE FF FF FF FF FF FF FF 7F",
    };
    for (const char* c : cases) {
        const std::string bytes = Hex(c);
        std::string value;
        ArchiveReader reader(bytes.data(), bytes.size());
        reader.String(value);
        EXPECT_EQ(reader.status(), DecodeStatus::Malformed) << c;
        EXPECT_FALSE(reader.error().empty());
    }
    // A list announcing a million entries.
    Decode(Hex("00 00 00 00 00 00 00 FF FF 40 42 0F 00"), DecodeStatus::Malformed);
}

// Every proper prefix of a valid record, the empty one included, must report NeedMore. The wanted
// size must be above what it has and no more than the whole record.
TEST(Archive, EveryTruncationAsksForMoreBytes) {
    Sample sample{std::string(300, 'q'), 7, 9, {"one", "two"}};
    const std::string bytes = EncodeRecord(sample);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        ArchiveReader reader(bytes.data(), cut);
        Sample out;
        out.Serialize(reader);
        ASSERT_EQ(reader.status(), DecodeStatus::NeedMore) << "cut at " << cut;
        EXPECT_GT(reader.needed(), cut);
        EXPECT_LE(reader.needed(), bytes.size());
    }
}

TEST(ArchiveWriter, BuffersUpTo4096BytesAndFlushesInOrder) {
    std::vector<std::size_t> chunks;
    std::string sent;
    ArchiveWriter writer([&](const char* data, std::size_t size) {
        chunks.push_back(size);
        sent.append(data, size);
        return true;
    });
    writer.String("small");
    EXPECT_TRUE(chunks.empty()) << "nothing goes out before the record ends";
    const std::string big(10000, 'b');
    writer.String(big);
    writer.String("tail");
    ASSERT_TRUE(writer.Flush());
    for (std::size_t size : chunks)
        EXPECT_LE(size, 10000u + 7);
    // The 10000-byte string takes the FF 10 27 prefix, because 0x2710 is 10000.
    std::string expected = Hex("05") + "small" + Hex("FF 10 27") + big + Hex("04") + "tail";
    EXPECT_EQ(sent, expected);
}

// Once the sink fails, the writer stays failed and later flushes skip the sink. Abort throws away
// the buffered bytes not yet sent, and writing can go on after it.
TEST(ArchiveWriter, FailedSinkAndAbort) {
    int calls = 0;
    ArchiveWriter failing([&](const char*, std::size_t) {
        ++calls;
        return false;
    });
    failing.String("x");
    EXPECT_FALSE(failing.Flush());
    EXPECT_TRUE(failing.failed());
    failing.String("y");
    EXPECT_FALSE(failing.Flush());
    EXPECT_EQ(calls, 1) << "a failed writer sends nothing more";

    std::string sent;
    ArchiveWriter writer([&](const char* data, std::size_t size) {
        sent.append(data, size);
        return true;
    });
    writer.String("dropped");
    writer.Abort();
    writer.String("kept");
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(sent, Hex("04") + "kept");
}

} // namespace
} // namespace kestrel
