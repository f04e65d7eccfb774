/*
 * Checks that a video area draws a picture unscaled, four pixels in from its top-left, over a dark
 * ground, and that showing a null picture brings the ground back and empties the picture
 * rectangle. Each corner of the test picture has its own colour, so four pixels reveal the drawn
 * position and size.
 */
#include "gui/media/video_widget.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// A picture whose four corner pixels have colours of their own.
QImage CorneredPicture(int width, int height) {
    // RGB888 stores the exact corner colours, so the grabbed pixels compare equal rather than
    // merely close.
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(200, 200, 200));
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(width - 1, 0, Qt::green);
    picture.setPixelColor(0, height - 1, Qt::blue);
    picture.setPixelColor(width - 1, height - 1, Qt::yellow);
    return picture;
}

// Grabs the whole widget on every call, so each read reflects what is painted after the latest
// ShowPicture.
QColor Shown(VideoWidget& area, int x, int y) {
    return area.grab().toImage().pixelColor(x, y);
}

TEST(VideoWidgetTest, DrawsThePictureFourPixelsInAtItsDecodedSize) {
    for (const QSize size : {QSize(176, 144), QSize(128, 96)}) {
        SCOPED_TRACE(size.width());
        VideoWidget area;
        area.resize(185, 153);
        area.ShowPicture(CorneredPicture(size.width(), size.height()));
        // For 176 x 144 the last drawn column is 4 + 175 = 179 and the last row is 4 + 143 = 147;
        // the second size shows that the drawn size follows the picture, not the 185 x 153 widget.
        const int right = 4 + size.width() - 1;
        const int bottom = 4 + size.height() - 1;
        EXPECT_EQ(Shown(area, 4, 4), QColor(Qt::red));
        EXPECT_EQ(Shown(area, right, 4), QColor(Qt::green));
        EXPECT_EQ(Shown(area, 4, bottom), QColor(Qt::blue));
        EXPECT_EQ(Shown(area, right, bottom), QColor(Qt::yellow));
        EXPECT_EQ(area.PictureRect(), QRect(4, 4, size.width(), size.height()));
        // Around the picture the dark ground shows: nothing is stretched.
        for (const QPoint outside :
             {QPoint(3, 3), QPoint(right + 1, bottom), QPoint(4, bottom + 1)})
            EXPECT_LT(Shown(area, outside.x(), outside.y()).lightness(), 100) << outside.x();
    }
}

TEST(VideoWidgetTest, ANullPictureErasesTheArea) {
    VideoWidget area;
    area.resize(185, 153);
    // The ground is read before any picture is shown, so the final check compares against what an
    // untouched area paints.
    const QColor ground = Shown(area, 4, 4);
    EXPECT_LT(ground.lightness(), 100);
    area.ShowPicture(CorneredPicture(176, 144));
    ASSERT_EQ(Shown(area, 4, 4), QColor(Qt::red));
    // A default-constructed QImage is null, which is the erase case.
    area.ShowPicture({});
    EXPECT_EQ(Shown(area, 4, 4), ground);
    EXPECT_TRUE(area.PictureRect().isEmpty());
}

} // namespace
} // namespace kestrel
