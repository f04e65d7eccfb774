#include "platform/files/bmp_picture.h"
#include "platform/picture_size.h"
#include "tests/support/desktop_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = KESTREL_BMP_FIXTURES;

// A room picture is whatever a peer sent under the name N.bmp: only a consistent BMP is shown,
// never a file another image reader would take on its content.
TEST(BmpPicture, OnlyConsistentBmpFilesAreRead) {
    QTemporaryDir dir;
    const struct {
        const char* fixture;
        int width, height; // 0: not read
    } cases[] = {
        {"im_v3_24bpp.bmp", 3, 2},      {"hand_v4_32bpp_bitfields_topdown.bmp", 2, 2},
        {"im_v3_8bpp.bmp", 40, 1},      {"bad_png.bmp", 0, 0}, // a PNG under a BMP name
        {"bad_rows_missing.bmp", 0, 0}, // Qt would show it with a row made up
        {"bad_im_rle8.bmp", 0, 0},
    };
    for (const auto& c : cases) {
        const fs::path file = fs::path(dir.path().toStdString()) / "images" / "03" / "7.bmp";
        testing::WriteFile(file, testing::ReadFile(kFixtures / c.fixture));
        const QImage picture = ReadBmpPicture(file);
        EXPECT_EQ(picture.width(), c.width) << c.fixture;
        EXPECT_EQ(picture.height(), c.height) << c.fixture;
        const std::optional<PictureSize> size = ReadPictureSize(file);
        EXPECT_EQ(size.has_value(), c.width != 0) << c.fixture;
        if (size) {
            EXPECT_EQ(size->width, c.width) << c.fixture;
            EXPECT_EQ(size->height, c.height) << c.fixture;
        }
    }
    EXPECT_TRUE(ReadBmpPicture(fs::path(dir.path().toStdString()) / "missing.bmp").isNull());
}

} // namespace
} // namespace kestrel::files
