#include "gui/widgets/picture_button.h"
#include "resources/art.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ArtTest, PicturesAreDrawnAtTheScreensPixelRatio) {
    const struct {
        QSize size;
        qreal ratio;
        QSize pixels;
    } cases[] = {
        {{60, 28}, 1.0, {60, 28}},
        {{60, 28}, 2.0, {120, 56}},
        {{24, 20}, 1.5, {36, 30}},
        {{23, 17}, 1.5, {35, 26}}, // a part pixel is a whole one
    };
    for (const auto& c : cases) {
        const QPixmap picture = art::Picture(QStringLiteral("button_send"), c.size, c.ratio);
        EXPECT_EQ(picture.size(), c.pixels) << c.ratio;
        EXPECT_EQ(picture.devicePixelRatio(), c.ratio);
    }
}

TEST(ArtTest, DrawnAtTwiceTheRatioIsSharperThanScaledUp) {
    // A scaled-up picture repeats each pixel; one drawn for the ratio has edges a pixel wide.
    const QImage sharp = art::Picture(QStringLiteral("button_close"), {24, 20}, 2.0).toImage();
    const QImage scaled =
        art::Picture(QStringLiteral("button_close"), {24, 20}, 1.0).toImage().scaled(48, 40);
    ASSERT_EQ(sharp.size(), scaled.size());
    const auto oddColumnsDiffer = [](const QImage& image) {
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x + 1 < image.width(); x += 2)
                differing += image.pixel(x, y) != image.pixel(x + 1, y);
        return differing;
    };
    EXPECT_EQ(oddColumnsDiffer(scaled), 0);
    EXPECT_GT(oddColumnsDiffer(sharp), 20);
}

TEST(ArtTest, UnknownPicturesAndEmptySizesGiveNothing) {
    EXPECT_TRUE(art::Picture(QStringLiteral("no_such_picture")).isNull());
    EXPECT_TRUE(art::Picture(QStringLiteral("no_such_picture"), {10, 10}, 1.0).isNull());
    EXPECT_TRUE(art::Picture(QStringLiteral("button_send"), {0, 10}, 1.0).isNull());
    EXPECT_TRUE(art::DesignedSize(QStringLiteral("no_such_picture")).isEmpty());
    // Designed at twice the size of a button on the 16-pixel dialog font.
    EXPECT_EQ(art::DesignedSize(QStringLiteral("button_send")), QSize(120, 56));
    EXPECT_EQ(art::Picture(QStringLiteral("button_send")).size(), QSize(120, 56));
}

TEST(PictureButtonTest, ArtIsDrawnAtTheButtonsSize) {
    PictureButton button(QStringLiteral("button_about"), QStringLiteral("关于我们"));
    EXPECT_EQ(button.sizeHint(), QSize(24, 20));
    for (const QSize size : {QSize(24, 20), QSize(48, 40), QSize(30, 14)}) {
        button.resize(size);
        const QPixmap shown = button.picture();
        EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(size));
        EXPECT_EQ(shown.size(), size * button.devicePixelRatioF());
    }
    // A picture from a file replaces the art and is stretched over the button.
    QPixmap file(8, 8);
    file.fill(Qt::green);
    button.SetPicture(file);
    EXPECT_EQ(button.picture().deviceIndependentSize(), QSizeF(30, 14));
    EXPECT_EQ(button.picture().toImage().pixelColor(15, 7), QColor(Qt::green));
    button.SetPicture({});
    EXPECT_TRUE(button.picture().isNull());
}

// Hovered, a button keeps its colours and gains a ring; only a disabled one is faded.
TEST(PictureButtonTest, AHoveredButtonDoesNotLookDisabled) {
    QPixmap file(8, 8);
    file.fill(QColor(40, 120, 200));
    const auto shown = [&](bool enabled, bool hovered) {
        PictureButton button(file, QString());
        button.resize(40, 30);
        button.setEnabled(enabled);
        button.setAttribute(Qt::WA_UnderMouse, hovered);
        return button.grab().toImage();
    };
    const QImage normal = shown(true, false);
    const QImage hovered = shown(true, true);
    const QImage disabled = shown(false, false);
    const QImage disabledHovered = shown(false, true);
    const QPoint centre(20, 15), edge(1, 15);
    EXPECT_EQ(hovered.pixelColor(centre), normal.pixelColor(centre));
    EXPECT_NE(disabled.pixelColor(centre), normal.pixelColor(centre));
    EXPECT_NE(hovered.pixelColor(centre), disabled.pixelColor(centre));
    // The ring: warm where the picture is blue.
    const QColor ring = hovered.pixelColor(edge);
    EXPECT_GT(ring.red(), ring.blue()) << ring.name().toStdString();
    EXPECT_EQ(normal.pixelColor(edge), normal.pixelColor(centre));
    // The mouse over a disabled button changes nothing.
    EXPECT_EQ(disabledHovered, disabled);
}

} // namespace
} // namespace kestrel
