/*
 * Gives dialogs one look: a palette and a gradient banner across the top with the program's icon
 * and the dialog's title. DialogColoursFor derives the colours from a skin picture by averaging
 * sampled areas. UseDialogColours stores them in one process-wide slot that StyleDialog reads, so
 * only dialogs styled afterwards take new colours. StyleDialog pushes the dialog's contents down
 * by the banner's height and adds a Banner child, which watches the dialog to follow its width and
 * title. DialogBanner finds that child by its object name.
 */
#include "gui/widgets/dialog_style.h"

#include "resources/art.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace kestrel {

namespace {

constexpr int kBannerHeight = 40;
constexpr int kIconSize = 24;
constexpr int kMargin = 12;
const char* const kBannerName = "dialogBanner";

// The share of the picture's height its title band takes.
constexpr double kTitleBandShare = 0.04;
// Samples taken across each side of an area to average it.
constexpr int kSamples = 32;
// White text on the banner stays readable up to this lightness.
constexpr double kBannerMaxLightness = 0.45;

QFont BannerFont(QFont font) {
    font.setBold(true);
    return font;
}

// Function-local static: it holds the defaults from first use until UseDialogColours overwrites
// it.
DialogColours& CurrentColours() {
    static DialogColours colours = DefaultDialogColours();
    return colours;
}

// Averages a kSamples by kSamples grid of points, stepping width/kSamples across. For example, a
// 96-wide area samples x = left, left+3, … left+93, so the last columns and rows are never read.
// With integer division a small area samples the same pixels repeatedly.
QColor Average(const QImage& image, const QRect& area) {
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int i = 0; i < kSamples; ++i) {
        for (int j = 0; j < kSamples; ++j) {
            const QColor pixel = image.pixelColor(area.left() + i * area.width() / kSamples,
                                                  area.top() + j * area.height() / kSamples);
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++count;
        }
    }
    return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
}

// `a` with `share` of `b` mixed in.
QColor Mixed(const QColor& a, const QColor& b, double share) {
    const auto mix = [share](float x, float y) { return float(x + (y - x) * share); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()));
}

// Caps the lightness at kBannerMaxLightness and keeps hue and saturation; colours already that
// dark pass unchanged.
QColor Deepened(const QColor& colour) {
    const float lightness = colour.lightnessF();
    if (lightness <= kBannerMaxLightness)
        return colour;
    return QColor::fromHslF(colour.hslHueF(), colour.hslSaturationF(), float(kBannerMaxLightness));
}

QPalette DialogPalette(QPalette palette, const DialogColours& colours) {
    // Only the Active and Inactive groups are set; the Disabled group keeps the dialog's own
    // colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, colours.background);
        palette.setColor(group, QPalette::WindowText, colours.ink);
        palette.setColor(group, QPalette::Button, colours.button);
        palette.setColor(group, QPalette::ButtonText, colours.ink);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, colours.ink);
        palette.setColor(group, QPalette::Highlight, colours.bannerLeft);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// Spans the top of its dialog and shows the dialog's title; follows the dialog's size and title.
class Banner : public QWidget {
public:
    Banner(QDialog& dialog, const DialogColours& colours)
        : QWidget(&dialog), dialog_(dialog), colours_(colours) {
        setObjectName(QLatin1String(kBannerName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Filtering the dialog's events lets Follow track resizes and title changes. The filter
        // returns false, so the dialog still receives every event.
        dialog.installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::WindowTitleChange))
            Follow();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient band(rect().topLeft(), rect().topRight());
        band.setColorAt(0, colours_.bannerLeft);
        band.setColorAt(1, colours_.bannerRight);
        painter.fillRect(rect(), band);
        // A two-pixel translucent white line along the banner's bottom edge.
        painter.fillRect(QRect(0, height() - 2, width(), 2), QColor(255, 255, 255, 130));
        const int iconTop = (height() - kIconSize) / 2;
        art::AppIcon().paint(&painter, kMargin, iconTop, kIconSize, kIconSize);
        painter.setFont(BannerFont(font()));
        painter.setPen(Qt::white);
        // The text starts after a margin, the icon and another margin, and leaves a margin on the
        // right. This is the same room BannerMinimumWidth adds up.
        const QRect text(2 * kMargin + kIconSize, 0, width() - 3 * kMargin - kIconSize, height());
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(dialog_.windowTitle(), Qt::ElideRight, text.width()));
    }

private:
    void Follow() {
        // The banner is outside the layout, so it is placed by hand. raise keeps it above the
        // dialog's other children, which exist before it.
        setGeometry(0, 0, dialog_.width(), kBannerHeight);
        raise();
        update();
    }

    QDialog& dialog_;
    // A copy taken at styling time, so later UseDialogColours calls leave existing banners as they
    // are.
    const DialogColours colours_;
};

} // namespace

DialogColours DefaultDialogColours() {
    return {QColor(0x2a, 0x6f, 0xdb), QColor(0x58, 0xb7, 0xff), QColor(0xee, 0xf5, 0xfe),
            QColor(0xdc, 0xeb, 0xfd), QColor(0x1c, 0x35, 0x53)};
}

DialogColours DialogColoursFor(const QImage& skin) {
    if (skin.isNull())
        return DefaultDialogColours();
    // The band is 4% of the height, at least one row. For example, a 600-high picture gives a
    // 24-row band, and a 300-wide picture gives thirds of 100 columns.
    const int band = std::max(1, int(skin.height() * kTitleBandShare));
    const int third = std::max(1, skin.width() / 3);
    const QColor left = Deepened(Average(skin, QRect(0, 0, third, band)));
    // The title stands on the left; the right keeps the band's own colour.
    const QColor right = Average(skin, QRect(skin.width() - third, 0, third, band));
    const QColor body = Average(skin, skin.rect());
    // The ink keeps the banner's hue at a lightness of 0.18, with saturation capped at 0.6.
    const QColor ink =
        QColor::fromHslF(left.hslHueF(), std::min(left.hslSaturationF(), 0.6f), 0.18f);
    // The background is white with a quarter of the body colour mixed in and the buttons with 40%,
    // so the buttons come out a little deeper.
    return {left, right, Mixed(Qt::white, body, 0.25), Mixed(Qt::white, body, 0.4), ink};
}

void UseDialogColours(const DialogColours& colours) {
    CurrentColours() = colours;
}

QString ProgramName() {
    return QCoreApplication::translate("kestrel::CommandLine", "Kestrel 视频会话");
}

void SetProgramIdentity() {
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setWindowIcon(art::AppIcon());
}

void StyleDialog(QDialog& dialog) {
    // A second call would add another banner and push the contents down by another banner height,
    // so an already styled dialog is left alone.
    if (DialogBanner(dialog))
        return;
    const DialogColours& colours = CurrentColours();
    dialog.setPalette(DialogPalette(dialog.palette(), colours));
    dialog.setAutoFillBackground(true);
    // The layout sits below the banner: it works inside the dialog's contents margins.
    const QMargins margins = dialog.contentsMargins();
    // The banner's height is added to the existing top margin, so the layout's widgets start below
    // the banner.
    dialog.setContentsMargins(margins.left(), margins.top() + kBannerHeight, margins.right(),
                              margins.bottom());
    // Parented to the dialog, which owns and frees it.
    new Banner(dialog, colours);
}

int BannerMinimumWidth(const QDialog& dialog) {
    // The title's advance in the bold banner font plus the icon and three margins, matching the
    // text area paintEvent uses.
    return QFontMetrics(BannerFont(dialog.font())).horizontalAdvance(dialog.windowTitle()) +
           3 * kMargin + kIconSize;
}

QWidget* DialogBanner(const QDialog& dialog) {
    // Only direct children are searched, so a banner further down the widget tree is not found.
    return dialog.findChild<QWidget*>(QLatin1String(kBannerName), Qt::FindDirectChildrenOnly);
}

} // namespace kestrel
