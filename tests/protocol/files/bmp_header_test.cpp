/*
 * Checks ReadBmpHeader, which checks a BMP's headers against the file's size and returns either a
 * BmpInfo or a BmpProblem with a readable reason. It also checks CheckPictureArchive, which
 * applies the same check to the single entry of a zip archive. Fixture files drive two tables:
 * accepted forms with the fields expected from each, and refused files with part of each reason.
 * Further tests show that the first kBmpHeaderBytes plus the true size give the same verdict as
 * the whole file, and that a head too short to judge is not mistaken for a truncated file.
 */
#include "protocol/files/bmp_header.h"
#include "protocol/files/zip_archive.h"
#include "tests/support/desktop_fixture.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>
#include <zip.h>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// ImageMagick's output and the hand-built files of make_hand_built.py; the fuzz targets use them
// as seeds too.
const fs::path kFixtures = KESTREL_BMP_FIXTURES;

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Values read off each file's header bytes by hand.
struct GoodCase {
    const char* file;
    int width, height;
    bool topDown;
    int bits;
    bool bitfields;
    // The pixel offset is 14 plus the info header plus four bytes per palette colour: 14+40+256*4
    // = 1078 for im_v3_8bpp, and 12 more for separate masks gives 66.
    std::uint32_t infoHeader, palette, offset;
    // Rows are padded to a multiple of four bytes. 3 pixels at 24 bits are 9 bytes, stored as 12.
    // At 16 bits, 6 bytes become 8, and 4096 pixels at 24 bits take 12288 bytes.
    std::uint64_t stride;
};

const GoodCase kGood[] = {
    {"im_v3_24bpp.bmp", 3, 2, false, 24, false, 40, 0, 54, 12},
    {"im_v5_24bpp.bmp", 3, 2, false, 24, false, 124, 0, 138, 12},
    {"im_v5_32bpp_bitfields.bmp", 3, 2, false, 32, true, 124, 0, 138, 12},
    {"im_v5_16bpp_bitfields.bmp", 3, 2, false, 16, true, 124, 0, 138, 8},
    {"im_v3_1bpp.bmp", 3, 2, false, 1, false, 40, 2, 62, 4},
    {"im_v3_4bpp.bmp", 8, 1, false, 4, false, 40, 16, 118, 4},
    {"im_v3_8bpp.bmp", 40, 1, false, 8, false, 40, 256, 1078, 40},
    {"im_v5_8bpp.bmp", 40, 1, false, 8, false, 124, 256, 1162, 40},
    {"hand_v4_32bpp_bitfields_topdown.bmp", 2, 2, true, 32, true, 108, 0, 122, 8},
    {"hand_v3_32bpp_topdown.bmp", 3, 2, true, 32, false, 40, 0, 54, 12},
    {"hand_v3_16bpp.bmp", 3, 2, false, 16, false, 40, 0, 54, 8},
    {"hand_v3_16bpp_separate_masks.bmp", 3, 2, false, 16, true, 40, 0, 66, 8},
    {"hand_v4_24bpp.bmp", 3, 2, false, 24, false, 108, 0, 122, 12},
    {"hand_v3_1bpp_topdown.bmp", 9, 3, true, 1, false, 40, 2, 62, 4},
    {"hand_v3_24bpp_no_size_field.bmp", 3, 2, false, 24, false, 40, 0, 54, 12},
    {"hand_v3_24bpp_largest.bmp", 4096, 1, false, 24, false, 40, 0, 54, 12288},
};

struct BadCase {
    const char* file;
    BmpProblem problem;
    const char* reason; // a part of the English reason
};

// Width and height must lie between 1 and 4096. The pixel offset must lie between the end of the
// headers and palette and the file's last byte. That range is 54-77 for a 78-byte file without a
// palette, and it starts at 14+40+2*4 = 62 with a two-colour palette.
const BadCase kBad[] = {
    {"bad_magic.bmp", BmpProblem::NotBmp, "not a BMP file"},
    {"bad_png.bmp", BmpProblem::NotBmp, "not a BMP file"},
    {"bad_one_byte.bmp", BmpProblem::NotBmp, "not a BMP file"},
    {"bad_truncated_header.bmp", BmpProblem::Truncated, "30 of 54 bytes"},
    {"bad_im_os2_header.bmp", BmpProblem::InfoHeaderSize, "info header of 12 bytes"},
    {"bad_info_header_64.bmp", BmpProblem::InfoHeaderSize, "info header of 64 bytes"},
    {"bad_planes.bmp", BmpProblem::Planes, "2 colour planes"},
    {"bad_2bpp.bmp", BmpProblem::BitsPerPixel, "2 bits per pixel"},
    {"bad_im_rle8.bmp", BmpProblem::Compression, "compression 1 with 8 bits"},
    {"bad_bitfields_24bpp.bmp", BmpProblem::Compression, "compression 3 with 24 bits"},
    {"bad_zero_width.bmp", BmpProblem::Width, "width 0 outside 1-4096"},
    {"bad_width_4097.bmp", BmpProblem::Width, "width 4097 outside 1-4096"},
    {"bad_width_int_min.bmp", BmpProblem::Width, "width -2147483648 outside"},
    {"bad_zero_height.bmp", BmpProblem::Height, "height 0 outside 1-4096"},
    {"bad_height_minus_4097.bmp", BmpProblem::Height, "height -4097 outside"},
    {"bad_height_int_min.bmp", BmpProblem::Height, "height -2147483648 outside"},
    {"bad_palette_too_large.bmp", BmpProblem::Palette, "palette of 3 colours"},
    {"bad_size_field.bmp", BmpProblem::FileSizeField, "file size of 79 bytes, the file has 78"},
    {"bad_offset_past_end.bmp", BmpProblem::PixelOffset, "offset 78 outside 54-77"},
    {"bad_offset_inside_header.bmp", BmpProblem::PixelOffset, "offset 20 outside 54-77"},
    {"bad_offset_inside_palette.bmp", BmpProblem::PixelOffset, "offset 58 outside 62-73"},
    // ImageMagick's BMP3 RGB555 says "bit fields" but leaves out the masks.
    {"bad_im_bitfields_without_masks.bmp", BmpProblem::PixelOffset, "offset 54 outside 66-69"},
    {"bad_rows_missing.bmp", BmpProblem::PixelData, "3 rows of 12 bytes need 36 bytes, 24"},
    {"bad_huge_claim.bmp", BmpProblem::PixelData, "need 67108864 bytes, 16384"},
    {"bad_image_size_field.bmp", BmpProblem::PixelData, "gives 25 bytes of pixel data, 24"},
};

// QImage must also open each fixture at the header's size, which shows the fixtures are real,
// readable pictures.
TEST(BmpHeaderTest, AcceptsEveryWrittenForm) {
    for (const GoodCase& c : kGood) {
        const std::vector<unsigned char> bytes = Bytes(ReadFile(kFixtures / c.file));
        ASSERT_FALSE(bytes.empty()) << c.file;
        const BmpCheck check = ReadBmpHeader(bytes);
        ASSERT_TRUE(check.ok()) << c.file << ": " << check.why;
        ASSERT_TRUE(check.info.has_value());
        const BmpInfo& info = *check.info;
        EXPECT_EQ(info.width, c.width) << c.file;
        EXPECT_EQ(info.height, c.height) << c.file;
        EXPECT_EQ(info.topDown, c.topDown) << c.file;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.file;
        EXPECT_EQ(info.bitfields, c.bitfields) << c.file;
        EXPECT_EQ(info.infoHeaderSize, c.infoHeader) << c.file;
        EXPECT_EQ(info.paletteColours, c.palette) << c.file;
        EXPECT_EQ(info.pixelOffset, c.offset) << c.file;
        EXPECT_EQ(info.rowStride, c.stride) << c.file;

        // The fixtures are pictures a real reader shows at the size the header gives.
        const QImage image(QString::fromStdString((kFixtures / c.file).string()), "BMP");
        EXPECT_EQ(image.width(), c.width) << c.file;
        EXPECT_EQ(image.height(), c.height) << c.file;
    }
}

TEST(BmpHeaderTest, RefusesBrokenHeadersWithTheReason) {
    for (const BadCase& c : kBad) {
        const std::vector<unsigned char> bytes = Bytes(ReadFile(kFixtures / c.file));
        const BmpCheck check = ReadBmpHeader(bytes);
        EXPECT_EQ(check.problem, c.problem) << c.file << ": " << check.why;
        EXPECT_NE(check.why.find(c.reason), std::string::npos) << c.file << ": " << check.why;
        EXPECT_FALSE(check.info.has_value()) << c.file;
    }
    // An empty span is refused as NotBmp.
    const BmpCheck empty = ReadBmpHeader(std::span<const unsigned char>{});
    EXPECT_EQ(empty.problem, BmpProblem::NotBmp);
}

// The server may read only the start of a picture; the first kBmpHeaderBytes and the true size
// decide exactly as the whole file does.
TEST(BmpHeaderTest, TheHeadAndTheSizeDecideLikeTheWholeFile) {
    // Runs over every .bmp in the folder, good and bad, so a new fixture is covered without a
    // table entry. ReadBmpFile must give the same reason as reading the whole file.
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
        if (entry.path().extension() != ".bmp")
            continue;
        const std::vector<unsigned char> bytes = Bytes(ReadFile(entry.path()));
        const std::span<const unsigned char> head(bytes.data(),
                                                  std::min(bytes.size(), kBmpHeaderBytes));
        const BmpCheck whole = ReadBmpHeader(bytes);
        const BmpCheck partial = ReadBmpHeader(head, bytes.size());
        EXPECT_EQ(partial.problem, whole.problem) << entry.path();
        EXPECT_EQ(partial.why, whole.why) << entry.path();
        EXPECT_EQ(ReadBmpFile(entry.path()).why, whole.why) << entry.path();
    }
}

// A v5 file needs 18 bytes to learn its info header size, and then 14+124 = 138 bytes in all. A
// shorter head, given the true larger size, is HeaderMissing rather than a verdict on the file.
TEST(BmpHeaderTest, TooShortAHeadOfALongerFileIsNotAVerdict) {
    const std::vector<unsigned char> bytes = Bytes(ReadFile(kFixtures / "im_v5_24bpp.bmp"));
    const struct {
        std::size_t given;
        const char* reason;
    } cases[] = {{0, "only 0 header bytes were given, 18 are needed"},
                 {17, "only 17 header bytes were given, 18 are needed"},
                 {100, "only 100 header bytes were given, 138 are needed"}};
    for (const auto& c : cases) {
        const BmpCheck check = ReadBmpHeader(std::span(bytes.data(), c.given), bytes.size());
        EXPECT_EQ(check.problem, BmpProblem::HeaderMissing) << c.given;
        EXPECT_EQ(check.why, c.reason);
    }
    // The same bytes as a whole file are a file cut short.
    EXPECT_EQ(ReadBmpHeader(std::span(bytes.data(), 100)).problem, BmpProblem::Truncated);
    // Pixel rows the header promises are counted against the stated size, not the head.
    EXPECT_TRUE(ReadBmpHeader(std::span(bytes.data(), kBmpHeaderBytes), bytes.size()).ok());
    // A stated size one byte less than the real file contradicts the header's own size field.
    EXPECT_EQ(ReadBmpHeader(std::span(bytes.data(), kBmpHeaderBytes), bytes.size() - 1).problem,
              BmpProblem::FileSizeField);
}

// Each call writes the entry bytes to source/<name> and zips that file alone into <name>.zip.
// Everything lives under a QTemporaryDir, which is removed when the fixture is destroyed.
class PictureArchiveTest : public ::testing::Test {
protected:
    fs::path Archive(const std::string& name, const std::string& entryBytes) {
        const fs::path source = root_ / "source" / name;
        WriteFile(source, entryBytes);
        const fs::path archive = root_ / (name + ".zip");
        EXPECT_TRUE(MakeArchive(source, archive).ok());
        return archive;
    }

    QTemporaryDir dir_;
    // root_ is declared after dir_, so it is built afterwards, which it needs because it reads
    // dir_'s path.
    fs::path root_{dir_.path().toStdString()};
};

TEST_F(PictureArchiveTest, TheEntryMustBeAConsistentBmp) {
    const std::string good = ReadFile(kFixtures / "im_v3_24bpp.bmp");
    EXPECT_TRUE(CheckPictureArchive(Archive("good.bmp", good)).ok());

    // The header says 78 bytes, so appending one byte or cutting the file to 70 makes the entry's
    // expanded size disagree with it.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a PNG", ReadFile(kFixtures / "bad_png.bmp"), "not a BMP file"},
        {"rows missing", ReadFile(kFixtures / "bad_rows_missing.bmp"), "need 36 bytes"},
        // The header's size is compared with what the entry really expands to.
        {"a byte appended", good + "x", "file size of 78 bytes, the file has 79"},
        {"cut short", good.substr(0, 70), "file size of 78 bytes, the file has 70"},
        {"empty", "", "not a BMP file"},
    };
    for (const auto& c : cases) {
        const ArchiveResult result = CheckPictureArchive(Archive("picture.bmp", c.bytes));
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.what << ": " << result.error;
    }
}

// An archive with two entries is refused for its entry count even though each entry is a good
// picture. A missing archive is also not ok.
TEST_F(PictureArchiveTest, ArchiveFaultsComeFirst) {
    const fs::path path = root_ / "two.zip";
    const std::string good = ReadFile(kFixtures / "im_v3_24bpp.bmp");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // zip_source_buffer with freep 0 does not take ownership of the buffer, and libzip reads it at
    // zip_close, so good must stay alive until then.
    for (const char* name : {"a.bmp", "b.bmp"})
        ASSERT_GE(zip_file_add(zip, name, zip_source_buffer(zip, good.data(), good.size(), 0), 0),
                  0);
    ASSERT_EQ(zip_close(zip), 0);
    EXPECT_NE(CheckPictureArchive(path).error.find("压缩包中的文件数不是一个"), std::string::npos);
    EXPECT_FALSE(CheckPictureArchive(root_ / "missing.zip").ok());
}

} // namespace
} // namespace kestrel::files
