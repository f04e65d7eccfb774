/*
 * Checks the search for a picture start code and the splitter that cuts a byte stream into whole
 * pictures. FindPictureStart is given raw bytes and a starting offset. PictureSplitter takes reads
 * through Append, which adds finished pictures to a caller's vector. Finish hands back the picture
 * still open, if any. HasOpenBytes reports whether bytes are still held.
 */
#include "server/media/picture_splitter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrel::server {
namespace {

using namespace std::string_literals;

// The start code is two zero bytes followed by a byte whose top six bits are 100000, so only 0x80
// to 0x83 match. When there is no match, the result is the buffer's length. For example, 0x84 has
// top bits 100001, so "\x00\x00\x84" gives 3.
TEST(PictureStart, IsTwentyTwoBitsAtAByteBoundary) {
    struct Case {
        std::string bytes;
        std::size_t expected;
    };
    const Case cases[] = {
        {"\x00\x00\x80"s, 0},         // the start code, then the temporal reference's first bits
        {"\x00\x00\x83"s, 0},         // ... whatever those two bits are
        {"ab\x00\x00\x81x"s, 2},      // found where it is
        {"\x00\x00\x84"s, 3},         // a group-of-blocks start code (group 1) is no picture
        {"\x00\x00\x7F"s, 3},         // one bit short
        {"\x00\x01\x80"s, 3},         // a one among the zeros
        {"\x00\x00"s, 2},             // cut short
        {"\x00\x00\x00\x00\x80"s, 2}, // more zeros before it
    };
    for (const Case& c : cases) {
        // The string holds char, while the search takes unsigned char, so the same bytes are
        // viewed under the other type.
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(FindPictureStart(data, c.bytes.size(), 0), c.expected)
            << testing::PrintToString(c.bytes);
    }
}

// Three small pictures as a coder writes them; the second carries a group start code inside.
const std::string kP1 = "\x00\x00\x80\x02pic-one"s;
// The embedded 00 00 84 is a group start code, not a picture start, so it must not split kP2.
const std::string kP2 = "\x00\x00\x82\x06two\x00\x00\x84gob"s;
const std::string kP3 = "\x00\x00\x81\x0Athree!"s;
constexpr std::size_t kBound = 40;
// kLarge is 4 + 40 = 44 bytes, which is over the bound of 40, so it is dropped. kFull is 4 + 36 =
// 40 bytes, exactly the bound, and it is kept.
const std::string kLarge = "\x00\x00\x80\x10"s + std::string(kBound, 'L');
// The largest picture there may be.
const std::string kFull = "\x00\x00\x80\x10"s + std::string(kBound - 4, 'F');

TEST(PictureSplitter, CutsAStreamIntoWholePictures) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> pictures; // the last one ended by Finish
    };
    const Case cases[] = {
        {"several pictures in one read", {kP1 + kP2 + kP3}, {kP1, kP2, kP3}},
        {"one picture across reads",
         {kP1.substr(0, 5), kP1.substr(5) + kP2.substr(0, 6), kP2.substr(6)},
         {kP1, kP2}},
        {"a start code cut after one byte", {kP1 + "\x00"s, kP2.substr(1)}, {kP1, kP2}},
        {"a start code cut after two bytes", {kP1 + "\x00\x00"s, kP2.substr(2)}, {kP1, kP2}},
        {"a start code byte by byte", {kP1, "\x00"s, "\x00"s, "\x81"s, kP3.substr(3)}, {kP1, kP3}},
        {"the sender's goodbye after its last picture", {kP1, kP2 + "closevideo"}, {kP1, kP2}},
        {"the goodbye alone", {kP1, "closevideo"}, {kP1}},
        {"bytes before the first start code", {"noise" + kP1, kP2}, {kP1, kP2}},
        {"an oversized picture", {kP1 + kLarge.substr(0, 20), kLarge.substr(20) + kP3}, {kP1, kP3}},
        {"an oversized picture without an end", {kLarge, "more"}, {}},
        {"the largest picture, the next start code cut after one byte",
         {kFull + "\x00"s, kP2.substr(1)},
         {kFull, kP2}},
        {"the largest picture and the goodbye, the next start code cut after one byte",
         {kFull + "closevideo\x00"s, kP2.substr(1)},
         {kFull, kP2}},
        {"the largest picture, the next start code cut after two bytes",
         {kFull + "\x00\x00"s, kP2.substr(2)},
         {kFull, kP2}},
        {"nothing but noise", {"no picture here", "\x00\x00\x7F"s}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh splitter. Whatever the input, including noise or an oversized
        // picture, nothing may stay open after Finish.
        PictureSplitter splitter(kBound);
        std::vector<QByteArray> got;
        for (const std::string& read : c.reads)
            splitter.Append(QByteArray::fromStdString(read), got);
        if (auto last = splitter.Finish())
            got.push_back(*last);
        EXPECT_FALSE(splitter.HasOpenBytes()) << c.what;
        std::vector<std::string> pictures;
        for (const QByteArray& picture : got)
            pictures.push_back(picture.toStdString());
        EXPECT_EQ(pictures, c.pictures) << c.what;
    }
}

// A picture is released only once the next start code is seen. After kP1 + kP2 only kP1 is out,
// and the first three bytes of kP3 are enough to close kP2.
TEST(PictureSplitter, HoldsTheOpenPictureUntilTheNextStartCode) {
    PictureSplitter splitter(kBound);
    std::vector<QByteArray> got;
    splitter.Append(QByteArray::fromStdString(kP1 + kP2), got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(splitter.HasOpenBytes());
    splitter.Append(QByteArray::fromStdString(kP3.substr(0, 3)), got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].toStdString(), kP2);
}

} // namespace
} // namespace kestrel::server
