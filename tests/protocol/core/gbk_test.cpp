#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Hex;

TEST(Gbk, ConvertsBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"所有人", "CB F9 D3 D0 C8 CB"},
        {"abc", "61 62 63"},
        {"管理", "B9 DC C0 ED"},
        {"", ""},
    };
    for (const auto& [utf8, gbkHex] : cases) {
        EXPECT_EQ(gbk::FromUtf8(utf8), Hex(gbkHex)) << utf8;
        EXPECT_EQ(gbk::ToUtf8(Hex(gbkHex)), utf8) << utf8;
    }
}

TEST(Gbk, UnrepresentableAndInvalidInput) {
    EXPECT_EQ(gbk::FromUtf8("a😀b"), "a?b");
    EXPECT_EQ(gbk::FromUtf8("a\xFF"
                            "b"),
              "a?b")
        << "malformed UTF-8";
    // A lone lead byte at the end and an invalid pair show as replacement characters.
    EXPECT_EQ(gbk::ToUtf8(Hex("61 D6")), "a\xEF\xBF\xBD");
    EXPECT_EQ(gbk::ToUtf8(Hex("80 61")), "\xEF\xBF\xBD"
                                         "a");
    EXPECT_EQ(gbk::ToUtf8(Hex("FF FF 62")), "\xEF\xBF\xBD\xEF\xBF\xBD"
                                            "b");
}

TEST(Gbk, PrefixLengthNeverSplitsACharacter) {
    const std::string mixed = "a" + gbk::FromUtf8("中文") + "b"; // 1 + 2 + 2 + 1 bytes
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},
                                                         {4, 3}, {5, 5}, {6, 6}, {99, 6}};
    for (const auto& [limit, length] : cases)
        EXPECT_EQ(gbk::PrefixLength(mixed, limit), length) << limit;
}

TEST(Gbk, CharacterCountsTwoByteCharactersOnce) {
    const std::string mixed = "a" + gbk::FromUtf8("中文") + "b"; // 1 + 2 + 2 + 1 bytes
    EXPECT_EQ(gbk::CharacterCount(mixed), 4u);
    EXPECT_EQ(gbk::CharacterCount(Hex("61 D6")), 2u); // a lone lead byte at the end
    EXPECT_EQ(gbk::CharacterCount(""), 0u);
    const std::pair<std::size_t, std::size_t> prefixes[] = {{0, 0}, {1, 1}, {2, 3},
                                                            {3, 5}, {4, 6}, {9, 6}};
    for (const auto& [characters, bytes] : prefixes)
        EXPECT_EQ(gbk::CharactersPrefixLength(mixed, characters), bytes) << characters;
}

} // namespace
} // namespace kestrel
