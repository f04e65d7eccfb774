/*
 * Checks WriteBmp24 against the BMP layout byte by byte, and against ImageMagick as a second
 * reader. Pattern fills a QImage from PixelAt, the written file is read back as a string, and
 * Little16 and Little32 decode its header fields. The tests cover row padding, bottom-up row
 * order, blue-green-red byte order, 32-bit input with and without alpha, and both replacing a file
 * and failing on one.
 */
#include "platform/files/bmp_writer.h"
#include "tests/support/desktop_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// Builds the value from the highest byte down, so the bytes 36 00 00 00 at the offset give 0x36,
// which is 54.
std::uint32_t Little32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::uint16_t Little16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// Every pixel different, so that a swapped channel, a flipped row or a shifted column shows.
QRgb PixelAt(int x, int y) {
    // Each channel uses its own coefficients of x and y, so neighbouring pixels and swapped
    // channels differ. For example, PixelAt(1, 0) is red 37, green 8 and blue 213.
    return qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 71 + 3) % 256, (x * 13 + y * 29 + 200) % 256);
}

QImage Pattern(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, PixelAt(x, y));
    return image;
}

// ImageMagick reads the file on its own and prints its pixels as RGB, top row first.
std::string PixelsAsImageMagickReadsThem(const fs::path& file, int width, int height) {
    QProcess convert;
    // Writes raw 8-bit RGB to standard output through rgb:-, so the result is width times height
    // times 3 bytes, with the top row first.
    convert.start("convert", {QString::fromStdString(file.string()), "-depth", "8", "rgb:-"});
    // EXPECT is used rather than ASSERT because ASSERT cannot return from a function that returns
    // std::string. The wait is capped at 30 seconds.
    EXPECT_TRUE(convert.waitForFinished(30000));
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    QProcess identify;
    identify.start("identify", {"-format", "%w %h %m", QString::fromStdString(file.string())});
    EXPECT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(identify.readAllStandardOutput().toStdString(),
              std::to_string(width) + " " + std::to_string(height) +
                  " BMP3"); // BMP3: the 40-byte info header
    return convert.readAllStandardOutput().toStdString();
}

TEST(BmpWriter, OddWidthsArePaddedAndStoredBottomUp) {
    struct Case {
        int width, height;
        std::uint32_t rowSize; // by hand: 3 bytes a pixel rounded up to a multiple of four
        std::uint32_t fileSize;
    };
    // fileSize is the 54 header bytes plus rowSize times height. For width 175, 525 bytes are
    // padded to 528, and 528 times 3 rows is 1584.
    const Case cases[] = {
        {1, 2, 4, 54 + 8},        // 3 bytes + 1 padding
        {3, 5, 12, 54 + 60},      // 9 bytes + 3 padding
        {175, 3, 528, 54 + 1584}, // 525 bytes + 3 padding
        {4, 1, 12, 54 + 12},      // 12 bytes, no padding
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const fs::path file = dir.path().toStdString() + "/pic.bmp";
        ASSERT_TRUE(WriteBmp24(Pattern(c.width, c.height, QImage::Format_RGB32), file));
        const std::string bytes = ReadFile(file);
        ASSERT_EQ(bytes.size(), c.fileSize) << c.width;

        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(Little32(bytes, 2), c.fileSize);
        EXPECT_EQ(Little32(bytes, 6), 0u); // reserved
        EXPECT_EQ(Little32(bytes, 10), 54u);
        EXPECT_EQ(Little32(bytes, 14), 40u);
        EXPECT_EQ(Little32(bytes, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Little32(bytes, 22), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(Little16(bytes, 26), 1);
        EXPECT_EQ(Little16(bytes, 28), 24);
        // Offsets 30 to 53 hold the compression, image size, resolutions and colour counts, and
        // every one of them must be zero.
        for (std::size_t offset = 30; offset < 54; offset += 4)
            EXPECT_EQ(Little32(bytes, offset), 0u) << "info header field at " << offset;

        // First stored row is the bottom one, blue first; padding bytes are zero.
        for (int row = 0; row < c.height; ++row) {
            // A positive height in the header means the rows are stored bottom-up, so stored row 0
            // is image row height - 1.
            const int y = c.height - 1 - row;
            const std::size_t start = 54 + row * c.rowSize;
            for (int x = 0; x < c.width; ++x) {
                const QRgb pixel = PixelAt(x, y);
                EXPECT_EQ(static_cast<unsigned char>(bytes[start + 3 * x]), qBlue(pixel));
                EXPECT_EQ(static_cast<unsigned char>(bytes[start + 3 * x + 1]), qGreen(pixel));
                EXPECT_EQ(static_cast<unsigned char>(bytes[start + 3 * x + 2]), qRed(pixel));
            }
            for (std::size_t pad = start + 3 * c.width; pad < start + c.rowSize; ++pad)
                EXPECT_EQ(bytes[pad], '\0') << c.width << " row " << row;
        }
    }
}

TEST(BmpWriter, AnotherReaderSeesTheSamePixels) {
    QTemporaryDir dir;
    for (const auto& [width, height] : {std::pair{1, 1}, {3, 4}, {175, 9}}) {
        // A screenshot comes as 32-bit pixels, a loaded picture may carry alpha.
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
            const fs::path file = dir.path().toStdString() + "/shot.bmp";
            ASSERT_TRUE(WriteBmp24(Pattern(width, height, format), file));
            const std::string rgb = PixelsAsImageMagickReadsThem(file, width, height);
            // The size must match exactly before indexing, so that a short output fails here
            // instead of reading past the end of the string.
            ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * width * height)) << width;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = 3 * (y * width + x);
                    const QRgb pixel = PixelAt(x, y);
                    ASSERT_EQ(static_cast<unsigned char>(rgb[at]), qRed(pixel)) << x << "," << y;
                    ASSERT_EQ(static_cast<unsigned char>(rgb[at + 1]), qGreen(pixel));
                    ASSERT_EQ(static_cast<unsigned char>(rgb[at + 2]), qBlue(pixel));
                }
        }
    }
}

TEST(BmpWriter, ReplacesAnOldFileAndFailsCleanly) {
    QTemporaryDir dir;
    const fs::path file = dir.path().toStdString() + "/7.bmp";
    // The 5000-byte file must be truncated. A 2 x 2 picture has rows of 6 bytes padded to 8, so
    // only 54 + 16 bytes remain.
    testing::WriteFile(file, std::string(5000, 'x'));
    ASSERT_TRUE(WriteBmp24(Pattern(2, 2, QImage::Format_RGB32), file));
    EXPECT_EQ(fs::file_size(file), 54u + 16u);

    // A null image fails and leaves no file behind, not even the one written just before it.
    EXPECT_FALSE(WriteBmp24(QImage(), file));
    EXPECT_FALSE(fs::exists(file));
    // A missing parent folder is not created, and the write reports failure.
    EXPECT_FALSE(WriteBmp24(Pattern(2, 2, QImage::Format_RGB32),
                            dir.path().toStdString() + "/missing/7.bmp"));
}

} // namespace
} // namespace kestrel::files
