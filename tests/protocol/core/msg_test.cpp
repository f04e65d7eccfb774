/*
 * Checks how CMsg records are laid out in bytes and read back, and the helpers that build and take
 * apart the 30-byte command header and users' full names. Records are encoded with EncodeRecord
 * and decoded through CMsg::Serialize on an ArchiveReader, wrapped in DecodeMsg, so most byte
 * layouts are checked in both directions. The header area holds the first four characters of the
 * full name, two level digits, one command byte and a bare name padded with '*' to 30 bytes.
 * ParseHeader reads that area back and then refills it with stars. Decoding writes into an
 * existing CMsg, so a short header or a user list adds to what that object already held.
 */
#include "protocol/core/archive.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Hex;
using test::Short;

// A header area with nothing in it: 30 '*' bytes, which is what a default CMsg encodes and what
// ParseHeader leaves behind.
const std::string kStars30(30, '*');

// Takes the starting message by value so a test can decode over an object that already holds data.
// Requiring the reader to stop exactly at bytes.size() catches a field that reads too few or too
// many bytes.
CMsg DecodeMsg(const std::string& bytes, CMsg msg = CMsg()) {
    ArchiveReader reader(bytes.data(), bytes.size());
    msg.Serialize(reader);
    EXPECT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(reader.position(), bytes.size());
    return msg;
}

TEST(CMsg, DefaultRecordMatchesHandWrittenBytes) {
    // After the length byte and the 30-byte header, type goes out as a one-byte length and "0".
    // The zero bytes stand for the empty numeric and text fields, followed by FALSE, the default
    // colour and more empty fields.
    const std::string expected = Hex("1E") + kStars30 + Hex("01 30  00 00  00 00  00") +
                                 Short("FALSE") + Hex("00 00") + Short("0,136,255") + Hex("00 00");
    CMsg msg;
    EXPECT_EQ(EncodeRecord(msg), expected);

    msg.text = "leftover";
    msg.userList.push_back("line");
    msg.m_bClose = 1;
    // Clear must reset every field set above, including the user list and m_bClose, for the bytes
    // to match the default record again.
    msg.Clear();
    EXPECT_EQ(EncodeRecord(msg), expected);

    const CMsg decoded = DecodeMsg(expected);
    EXPECT_EQ(decoded.type, "0");
    EXPECT_EQ(decoded.sec, "FALSE");
    EXPECT_EQ(decoded.clr, "0,136,255");
    EXPECT_TRUE(decoded.userList.empty());
}

TEST(CMsg, EnterRecordOfASampleUser) {
    CMsg msg;
    msg.type = "-1";
    msg.m_bClose = 0;
    // A manager sends the suffix twice: once in the full name, once appended.
    msg.from = "0703001ab" + Hex("28 B9 DC C0 ED 29") + Hex("28 B9 DC C0 ED 29");
    msg.to = Gbk("所有人");
    msg.sec = "FALSE";
    msg.text = "09:30:05";
    msg.clr = "0,136,255";

    // from is 9 ASCII bytes plus two 6-byte suffixes, 21 bytes in all, and that is the length byte
    // written before it. type "-1" likewise goes out as a length of 2 followed by its two
    // characters.
    const std::string expected =
        Hex("1E") + kStars30 + Hex("02 2D 31") + Hex("00 00 00 00") + Short("09:30:05") +
        Short("FALSE") + Hex("15 30 37 30 33 30 30 31 61 62 28 B9 DC C0 ED 29 28 B9 DC C0 ED 29") +
        Hex("06 CB F9 D3 D0 C8 CB") + Short("0,136,255") + Hex("00 00");
    EXPECT_EQ(EncodeRecord(msg), expected);

    const CMsg decoded = DecodeMsg(expected);
    EXPECT_EQ(decoded.from, msg.from);
    EXPECT_EQ(decoded.to, msg.to);
    EXPECT_EQ(decoded.text, "09:30:05");
    EXPECT_EQ(decoded.type, "-1");
}

// For "0703001ab" at level 5 the header is 0703, then 05, then command 2, then ab and 21 stars,
// which is 4+2+1+2+21 = 30 bytes. Levels that do not fit in two digits, such as 100 or -3, come
// out as 00.
TEST(CMsg, CommandHeaderCarriesLevelDigitsCommandAndBareName) {
    struct Case {
        const char* fullName;
        int level;
        char command;
        std::string header;
    } cases[] = {
        {"0703001ab", 5, '2',
         "070305"
         "2"
         "ab" +
             std::string(21, '*')},
        {"0703001ab", 100, '0',
         "070300"
         "0"
         "ab" +
             std::string(21, '*')},
        {"1512001boss", 42, '7',
         "151242"
         "7"
         "boss" +
             std::string(19, '*')},
        {"0703001ab", -3, '3',
         "070300"
         "3"
         "ab" +
             std::string(21, '*')},
    };
    for (const auto& c : cases) {
        CMsg msg;
        msg.SetCommandHeader(c.fullName, c.level, c.command);
        EXPECT_EQ(std::string(msg.header.data(), 30), c.header) << c.fullName << " " << c.level;
    }

    // The level suffix of a host is not part of the bare name.
    CMsg host;
    // BareName drops the parenthesised suffix, so only "ab" goes into the name area, after the
    // level digits 30.
    host.SetCommandHeader("0001001ab" + Gbk("(主持)"), 30, '4');
    EXPECT_EQ(std::string(host.header.data(), 30), "000130"
                                                   "4"
                                                   "ab" +
                                                       std::string(21, '*'));
}

// Six digits and the command leave 23 bytes for the name. 22 'n' plus a two-byte character make 24
// bytes, so the whole character is dropped and one '*' pads the area instead of keeping half a
// character.
TEST(CMsg, CommandHeaderCutsLongNamesAtACharacterBoundary) {
    // 22 ASCII bytes and then a two-byte character: the character would straddle byte 30.
    const std::string bare = std::string(22, 'n') + Gbk("中");
    CMsg msg;
    msg.SetCommandHeader("0000001" + bare, 0, 'x');
    EXPECT_EQ(std::string(msg.header.data(), 30), "000000x" + std::string(22, 'n') + "*");

    // Exactly 23 bytes fill the area; the receiver still reads the whole name back.
    const std::string full = std::string(21, 'm') + Gbk("中");
    msg.SetCommandHeader("0000001" + full, 0, 'x');
    EXPECT_EQ(std::string(msg.header.data(), 30), "000000x" + full);
    // With no '*' left in the area, ParseHeader takes the parameter all the way to byte 30, so all
    // 23 bytes come back.
    EXPECT_EQ(msg.ParseHeader().parameter, full);
}

// The image is the number in the first two characters, and a pair like "a7" gives 0. The command
// is byte 6, and the parameter runs from byte 7 up to the first '*', so "*ab" after the command
// yields "" and "x*y" yields "x".
TEST(CMsg, ParseHeaderReadsImageCommandAndParameterThenResets) {
    struct Case {
        std::string area;
        int image;
        char command;
        std::string parameter;
    } cases[] = {
        {"070305"
         "2"
         "ab" +
             std::string(21, '*'),
         7, '2', "ab"},
        {"a70305"
         "b" +
             std::string(23, '*'),
         0, 'b', ""},
        {"12*" + std::string(27, '*'), 12, '*', ""},
        {"0703052*ab" + std::string(20, '*'), 7, '2', ""},
        {"9"
         "9"
         "0000"
         "9"
         "x*y" +
             std::string(20, '*'),
         99, '9', "x"},
    };
    for (const auto& c : cases) {
        CMsg msg;
        std::copy(c.area.begin(), c.area.end(), msg.header.begin());
        const ParsedHeader parsed = msg.ParseHeader();
        EXPECT_EQ(parsed.imageIndex, c.image) << c.area;
        EXPECT_EQ(parsed.command, c.command) << c.area;
        EXPECT_EQ(parsed.parameter, c.parameter) << c.area;
        // Each parse resets the area to 30 stars, whatever it held before.
        EXPECT_EQ(std::string(msg.header.data(), 30), kStars30);
    }
}

// A 6-byte received header overwrites only the start of the area. A fresh message keeps its stars
// after "070305", so the command byte reads as '*'.
TEST(CMsg, ShortReceivedHeaderKeepsTheRestOfTheArea) {
    const std::string rest = Hex("01 30 00 00 00 00 00 00 00 00 00 00 00");
    const CMsg decoded = DecodeMsg(Hex("06") + "070305" + rest);
    EXPECT_EQ(std::string(decoded.header.data(), 30), "070305" + std::string(24, '*'));
    CMsg copy = decoded;
    EXPECT_EQ(copy.ParseHeader().command, '*');

    // Against an area that still holds an earlier command, the old tail stays.
    CMsg previous;
    previous.SetCommandHeader("0703001ab", 5, '2');
    // Decoding over previous writes only "99" into the first two bytes, so the level digits,
    // command and name set by SetCommandHeader remain.
    const CMsg overlaid = DecodeMsg(Hex("02") + "99" + rest, previous);
    EXPECT_EQ(std::string(overlaid.header.data(), 30), "990305"
                                                       "2"
                                                       "ab" +
                                                           std::string(21, '*'));
}

// A 40-byte header is consumed in full, but only its first 30 bytes are stored, so the type field
// after it is still read from the right place.
TEST(CMsg, LongReceivedHeaderKeepsItsFirst30Bytes) {
    const std::string header40 = "0703052ab" + std::string(21, '*') + "0123456789";
    const CMsg decoded =
        DecodeMsg(Hex("28") + header40 + Hex("01 31 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(std::string(decoded.header.data(), 30), header40.substr(0, 30));
    EXPECT_EQ(decoded.type, "1") << "the fields after the header still line up";
}

TEST(CMsg, SixteenBitFieldsAndUserListAppend) {
    CMsg msg;
    msg.m_bClose = 70000;
    const std::string bytes = EncodeRecord(msg);
    // m_bClose is written in two bytes, low byte first. 70000 is 0x11170, and its low 16 bits,
    // 0x1170, give the bytes 70 11.
    EXPECT_EQ(bytes.substr(33, 2), Hex("70 11"))
        << "m_bClose follows the 31-byte header and 2-byte type";

    CMsg received;
    received.userList = {"still here"};
    msg.m_bClose = 1;
    msg.userList = {"a\t1", "b\t2"};
    // Decoding appends to received's existing user list instead of replacing it, so the earlier
    // entry comes first. m_bClose, by contrast, is simply overwritten.
    received = DecodeMsg(EncodeRecord(msg), received);
    EXPECT_EQ(received.m_bClose, 1);
    EXPECT_EQ(received.userList, (std::vector<std::string>{"still here", "a\t1", "b\t2"}));
}

// BareName skips the seven leading digits and any trailing suffix, and gives "" when nothing
// follows the digits. MakeFullName writes image and grade as two digits each, then 001, the bare
// name and the suffix. Grades 100 and 123 both become 01 there, while CommandLevelDigits turns 100
// into 00. FullNameImage reads the first two digits and gives 0 for "x".
TEST(Names, BareNameFullNameAndImage) {
    EXPECT_EQ(BareName("0703001ab"), "ab");
    EXPECT_EQ(BareName("0703001ab" + Gbk("(系统)")), "ab");
    EXPECT_EQ(BareName("070300"), "");
    EXPECT_EQ(BareName("0703001"), "");
    EXPECT_EQ(MakeFullName(7, 3, "ab", ""), "0703001ab");
    EXPECT_EQ(MakeFullName(12, 45, "ab", "(x)"), "1245001ab(x)");
    EXPECT_EQ(MakeFullName(0, 123, "ab", ""), "0001001ab") << "a grade of three digits is 01";
    EXPECT_EQ(MakeFullName(9, 9, "ab", ""), "0909001ab");
    EXPECT_EQ(MakeFullName(10, 99, "ab", ""), "1099001ab");
    EXPECT_EQ(MakeFullName(15, 100, "ab", ""), "1501001ab");
    EXPECT_EQ(FullNameImage("1503001ab"), 15);
    EXPECT_EQ(FullNameImage("x"), 0);
    EXPECT_EQ(CommandLevelDigits(7), "07");
    EXPECT_EQ(CommandLevelDigits(100), "00");
}

} // namespace
} // namespace kestrel
