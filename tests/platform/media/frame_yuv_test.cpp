#include "platform/media/frame_yuv.h"
#include "platform/media/video_frame.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace kestrel::media {
namespace {

struct Pixel {
    int x, row; // row in buffer order
    std::array<std::uint8_t, 3> bytes;
};

class FrameYuvTest : public ::testing::Test {
protected:
    FrameYuvTest() : frame_(kFrameBytes, 0) {
        // Everything not placed below: bytes 100, 150, 200.
        for (int i = 0; i < kFrameBytes; i += 3) {
            frame_[i] = 100;
            frame_[i + 1] = 150;
            frame_[i + 2] = 200;
        }
    }
    void Place(const Pixel& p) {
        std::copy(p.bytes.begin(), p.bytes.end(), frame_.begin() + (p.row * kFrameWidth + p.x) * 3);
    }
    void Convert() {
        FrameToYuv420(frame_.data(),
                      {y_.data(), kFrameWidth, cb_.data(), cr_.data(), kFrameWidth / 2});
    }
    int Y(int x, int row) const { return y_[row * kFrameWidth + x]; }
    int Cb(int cx, int crow) const { return cb_[crow * kFrameWidth / 2 + cx]; }
    int Cr(int cx, int crow) const { return cr_[crow * kFrameWidth / 2 + cx]; }

    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> y_ = std::vector<std::uint8_t>(kFrameWidth * kFrameHeight);
    std::vector<std::uint8_t> cb_ = std::vector<std::uint8_t>(kFrameWidth * kFrameHeight / 4);
    std::vector<std::uint8_t> cr_ = std::vector<std::uint8_t>(kFrameWidth * kFrameHeight / 4);
};

// Worked by hand: Y = 16 + (65.481 R + 128.553 G + 24.966 B) / 256,
// Cb = 128 + (-37.797 R - 74.203 G + 112 B) / 256, Cr = 128 + (112 R - 93.786 G - 18.214 B) / 256,
// truncated, with byte 0 of a pixel as R.
struct Expected {
    std::array<std::uint8_t, 3> bytes;
    int y, cb, cr;
};
constexpr std::array kPixelValues{
    Expected{{255, 255, 255}, 234, 128, 128}, // 234.14
    Expected{{255, 0, 0}, 81, 90, 239},       // 81.23, 90.35, 239.56
    Expected{{0, 255, 0}, 144, 54, 34},       // 144.05, 54.09, 34.58
    Expected{{0, 0, 255}, 40, 239, 109},      // 40.87, 239.56, 109.86
    Expected{{0, 0, 0}, 16, 128, 128},
    Expected{{100, 150, 200}, 136, 157, 102}, // 136.41, 157.26, 102.57
};

TEST_F(FrameYuvTest, UniformFramesGiveTheHandComputedValues) {
    for (const Expected& e : kPixelValues) {
        SCOPED_TRACE(testing::Message()
                     << int(e.bytes[0]) << "," << int(e.bytes[1]) << "," << int(e.bytes[2]));
        for (int row = 0; row < kFrameHeight; ++row) {
            for (int x = 0; x < kFrameWidth; ++x)
                Place({x, row, e.bytes});
        }
        Convert();
        EXPECT_EQ(Y(0, 0), e.y);
        EXPECT_EQ(Y(kFrameWidth - 1, kFrameHeight - 1), e.y);
        EXPECT_EQ(Cb(5, 7), e.cb);
        EXPECT_EQ(Cr(5, 7), e.cr);
    }
}

TEST_F(FrameYuvTest, PixelsKeepTheirBufferPositionAndChromaIsTheTruncatedBlockMean) {
    // A 2 x 2 block of red, green / blue, white at the start of the buffer, and a red pixel on
    // the last buffer row: the coded picture keeps buffer order, so it is the last coded row.
    Place({0, 0, {255, 0, 0}});
    Place({1, 0, {0, 255, 0}});
    Place({0, 1, {0, 0, 255}});
    Place({1, 1, {255, 255, 255}});
    Place({kFrameWidth - 1, kFrameHeight - 1, {255, 0, 0}});
    Convert();
    EXPECT_EQ(Y(0, 0), 81);
    EXPECT_EQ(Y(1, 0), 144);
    EXPECT_EQ(Y(0, 1), 40);
    EXPECT_EQ(Y(1, 1), 234);
    EXPECT_EQ(Y(2, 0), 136);
    EXPECT_EQ(Y(kFrameWidth - 1, kFrameHeight - 1), 81);
    EXPECT_EQ(Y(kFrameWidth - 1, 0), 136);
    // Cb (90 + 54 + 239 + 128) / 4 = 127.75, Cr (239 + 34 + 109 + 128) / 4 = 127.5.
    EXPECT_EQ(Cb(0, 0), 127);
    EXPECT_EQ(Cr(0, 0), 127);
    EXPECT_EQ(Cb(1, 0), 157);
    // Last block: red with three of 100, 150, 200: Cb (90 + 3 * 157) / 4 = 140.25,
    // Cr (239 + 3 * 102) / 4 = 136.25.
    EXPECT_EQ(Cb(kFrameWidth / 2 - 1, kFrameHeight / 2 - 1), 140);
    EXPECT_EQ(Cr(kFrameWidth / 2 - 1, kFrameHeight / 2 - 1), 136);
}

} // namespace
} // namespace kestrel::media
