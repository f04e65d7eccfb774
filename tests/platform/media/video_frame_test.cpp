#include "platform/media/video_frame.h"

#include <gtest/gtest.h>

namespace kestrel::media {
namespace {

// Frame bytes of the pixel in column x of the upright picture's row y: rows are stored from the
// bottom up, each pixel as B, G, R.
int Offset(int x, int y) {
    return ((kFrameHeight - 1 - y) * kFrameWidth + x) * 3;
}

TEST(VideoFrame, FrameShowsUprightInTrueColours) {
    QByteArray frame(kFrameBytes, 0);
    const auto put = [&](int x, int y, int r, int g, int b) {
        frame[Offset(x, y)] = static_cast<char>(b);
        frame[Offset(x, y) + 1] = static_cast<char>(g);
        frame[Offset(x, y) + 2] = static_cast<char>(r);
    };
    put(0, 0, 255, 0, 0);
    put(kFrameWidth - 1, 0, 0, 255, 0);
    put(0, kFrameHeight - 1, 0, 0, 255);
    put(5, 7, 10, 20, 30);
    // The first bytes of the buffer are the bottom-left pixel.
    ASSERT_EQ(frame.left(3), QByteArray("\xff\x00\x00", 3));

    const QImage image = FrameToImage(frame);
    ASSERT_EQ(image.size(), QSize(kFrameWidth, kFrameHeight));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(kFrameWidth - 1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, kFrameHeight - 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(5, 7), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
}

TEST(VideoFrame, ShortFrameGivesNoImage) {
    EXPECT_TRUE(FrameToImage(QByteArray(kFrameBytes - 1, 0)).isNull());
    EXPECT_TRUE(FrameToImage({}).isNull());
}

TEST(VideoFrame, ImageIsLaidOutBottomUpAsBgr) {
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(kFrameWidth - 1, kFrameHeight - 1, qRgb(0, 0, 255));
    const QByteArray frame = ImageToFrame(image);
    ASSERT_EQ(frame.size(), kFrameBytes);
    // Top-left pixel: the first pixel of the last stored row.
    EXPECT_EQ(frame.mid((kFrameHeight - 1) * kFrameWidth * 3, 3), QByteArray("\x00\x00\xff", 3));
    // Bottom-right pixel: the last pixel of the first stored row.
    EXPECT_EQ(frame.mid((kFrameWidth - 1) * 3, 3), QByteArray("\xff\x00\x00", 3));
    EXPECT_EQ(frame.mid(3, 3), QByteArray("\x03\x02\x01", 3));
    EXPECT_EQ(FrameToImage(frame), image);
}

TEST(VideoFrame, LargerImageIsScaledWithoutDistortion) {
    // A 4:3 camera picture: upper half red, lower half blue, and a black band 16 pixels wide at
    // the left edge that a frame of 11:9 cannot show without squeezing the picture.
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, x < 16 ? qRgb(0, 0, 0) : qRgb(255, 0, 0));
    }
    const QImage shown = FrameToImage(ImageToFrame(image));
    ASSERT_EQ(shown.size(), QSize(kFrameWidth, kFrameHeight));
    EXPECT_EQ(shown.pixel(0, 10), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(kFrameWidth / 2, 10), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(kFrameWidth / 2, kFrameHeight - 10), qRgb(0, 0, 255));
    EXPECT_TRUE(ImageToFrame(QImage()).isEmpty());
}

} // namespace
} // namespace kestrel::media
