#include "protocol/files/file_names.h"

#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

constexpr std::string_view kPrefix = "Ab3De6Gh9Jk2"; // twelve characters, as servers send

struct TokenCase {
    std::string_view token;
    std::optional<int> picture; // set for a picture
    std::string_view document;  // set for a document
};

// Hand-derived: the thirteen document types plus "wri" are exact lower-case matches; a picture
// is one or two digits naming 1 to 20, where 0 stands for 20.
const TokenCase kTokens[] = {
    {"doc", std::nullopt, "doc"},
    {"txt", std::nullopt, "txt"},
    {"html", std::nullopt, "html"},
    {"jpeg", std::nullopt, "jpeg"},
    {"swf", std::nullopt, "swf"},
    {"wri", std::nullopt, "wri"},
    {"7", 7, ""},
    {"07", 7, ""},
    {"12", 12, ""},
    {"20", 20, ""},
    {"0", 20, ""},
    {"00", 20, ""},
    {"1", 1, ""},
    {"01", 1, ""},
};

TEST(FileToken, DocumentTokensAndPictureNumbersAreAccepted) {
    for (const TokenCase& c : kTokens) {
        const std::optional<FileToken> token = ParseToken(c.token);
        ASSERT_TRUE(token) << c.token;
        EXPECT_EQ(token->document, c.document) << c.token;
        EXPECT_EQ(token->isPicture(), c.picture.has_value()) << c.token;
        EXPECT_EQ(token->picture, c.picture.value_or(0)) << c.token;
    }
}

TEST(FileToken, AnythingElseNamesNothing) {
    using namespace std::string_view_literals;
    const std::string_view tokens[] = {
        "",   "DOC", "Doc", "exe",  "sh", "docx",        "21",       "99",    "007", "020",  "-1",
        "+7", " 7",  "7 ",  "../x", "..", "/etc/passwd", "doc/../x", "7.bmp", "x7",  "7\0"sv};
    for (std::string_view bad : tokens)
        EXPECT_FALSE(ParseToken(bad)) << '"' << bad << '"';
}

TEST(Announcement, NameAndSizeMapToTheFilesOfTheirToken) {
    struct Case {
        std::string_view token;
        std::string_view size;
        std::uint64_t bytes;
        std::string_view archive, extracted, indexKey;
    };
    const Case cases[] = {
        {"doc", "2048", 2048, "doc.zip", "doc.doc", "doc"},
        {"html", "1", 1, "html.zip", "html.html", "html"},
        {"07", "4194304", 4194304, "7.zip", "7.bmp", "pic7"},
        {"12", "0031", 31, "12.zip", "12.bmp", "pic12"},
        {"0", "500", 500, "20.zip", "20.bmp", "pic20"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(kPrefix) + std::string(c.token);
        const std::optional<Announcement> announcement = ParseAnnouncement(name, c.size);
        ASSERT_TRUE(announcement) << name;
        EXPECT_EQ(announcement->name, name); // sent back unchanged to fetch the file
        EXPECT_EQ(announcement->size, c.bytes);
        EXPECT_EQ(ArchiveFileName(announcement->token), c.archive);
        EXPECT_EQ(ExtractedFileName(announcement->token), c.extracted);
        EXPECT_EQ(PictureIndexKey(announcement->token), c.indexKey);
    }
}

TEST(Announcement, HostileOrMalformedAnnouncementsAreDropped) {
    const std::string prefix(kPrefix);
    struct Case {
        std::string name;
        std::string_view size;
    };
    const Case cases[] = {
        {prefix + "DOC", "100"},           // upper case is no document token
        {prefix + "21", "100"},            // no picture 21
        {prefix + "../x", "100"},          // a path
        {prefix + "../../etc/doc", "100"}, // a path ending in a token
        {prefix + "exe", "100"},           // not whitelisted
        {prefix, "100"},                   // prefix only
        {"doc", "100"},                    // no prefix at all
        {"Ab3De6Gh9Jkdoc", "100"},         // prefix too short: token "oc"
        {"Ab3De6Gh9J\nkdoc", "100"},       // line break in the prefix
        {"Ab3De6Gh9J\tkdoc", "100"},       // tab in the prefix
        {"Ab3De6,h9Jk2doc", "100"},        // comma in the prefix
        {prefix + "doc", "0"},             // empty archive
        {prefix + "doc", "4194305"},       // one byte over 4 MiB
        {prefix + "doc", "99999999999"},   // far over
        {prefix + "doc", ""},              // no size
        {prefix + "doc", "12ab"},          // not a number
        {prefix + "doc", "-5"},            // negative
        {prefix + "doc", " 100"},          // padded
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ParseAnnouncement(c.name, c.size)) << '"' << c.name << "\" " << c.size;
}

TEST(PictureNumberOfFile, TakesTheNumberFromTheFileNamePart) {
    EXPECT_EQ(PictureNumberOfFile("7.bmp"), 7);
    EXPECT_EQ(PictureNumberOfFile("07.bmp"), 7);
    EXPECT_EQ(PictureNumberOfFile("20.bmp"), 20);
    EXPECT_EQ(PictureNumberOfFile("0.bmp"), 20);
    EXPECT_EQ(PictureNumberOfFile("/home/u/.local/share/kestrel/images/03/12.bmp"), 12);
    EXPECT_EQ(PictureNumberOfFile("C:\\kestrel\\images\\03\\5.bmp"), 5);
    // Digits in the folders do not count.
    EXPECT_EQ(PictureNumberOfFile("/data/17/3.bmp"), 3);

    for (std::string_view bad : {"21.bmp", "7.zip", "7", "doc.bmp", ".bmp", "7.BMP", "/data/7/",
                                 "007.bmp", "x/7.bmp.bak", "-1.bmp"})
        EXPECT_FALSE(PictureNumberOfFile(bad)) << bad;
}

} // namespace
} // namespace kestrel::files
