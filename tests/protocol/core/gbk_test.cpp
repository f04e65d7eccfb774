#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <thread>

// iconv_open fails while this is set (as it does when the system lacks a converter);
// otherwise the C library's own runs.
static std::atomic<bool> iconvFails{false};

extern "C" iconv_t iconv_open(const char* to, const char* from) {
    if (iconvFails) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    static const auto open =
        reinterpret_cast<iconv_t (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "iconv_open"));
    return open(to, from);
}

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

TEST(Gbk, WithoutAConverterOnlyASCIIPassesAndTheNextConversionTriesAgain) {
    // Converters are opened once per thread: a fresh thread opens them while iconv fails.
    std::thread([] {
        iconvFails = true;
        EXPECT_EQ(gbk::FromUtf8("ab中文c"), "ab??c");
        const char units[] = {'a', 0, 0x2D, 0x4E, 'b', 0}; // "a中b"
        EXPECT_EQ(gbk::FromUtf16Le(units, 3), "a?b");
        // One replacement for each two-byte character and for each lone byte.
        EXPECT_EQ(gbk::ToUtf8(Hex("61 D6 D0 B9 DC FF 62 D6")),
                  "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD");
        iconvFails = false;
        EXPECT_EQ(gbk::FromUtf8("中文"), Hex("D6 D0 CE C4"));
        EXPECT_EQ(gbk::ToUtf8(Hex("D6 D0 CE C4")), "中文");
    }).join();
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
