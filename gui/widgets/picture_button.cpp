/*
 * Paints buttons from pixmaps. Given a pixmap, PictureButton stretches it over the button at each
 * paint. Given an art name, it draws the art at the button's size and pixel ratio and keeps that
 * until either changes; SetPicture switches to a given pixmap for good. paintEvent tints and
 * shifts a pressed or checked picture, fades a disabled one, and rings checked or hovered buttons.
 * PictureCheckBox keeps one cached art pixmap per state and paints it left of its text.
 */
#include "gui/widgets/picture_button.h"

#include "resources/art.h"

#include <QPainter>

namespace kestrel {

namespace {
// The picture tinted over its opaque pixels only.
QPixmap Tinted(QPixmap picture, const QColor& tint) {
    // A fully transparent tint would change nothing, so the picture is returned untouched.
    if (picture.isNull() || tint.alpha() == 0)
        return picture;
    QPainter painter(&picture);
    // SourceAtop keeps the picture's alpha, so the tint colours only drawn pixels and transparent
    // corners stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), picture.deviceIndependentSize()), tint);
    return picture;
}

// `picture` scaled to cover `size` logical pixels at `ratio`.
QPixmap Fitted(const QPixmap& picture, const QSize& size, qreal ratio) {
    if (picture.isNull())
        return {};
    // Scaled to device pixels and then marked with the ratio, so it paints at size logical pixels.
    // For example, 32x32 at ratio 2 becomes 64x64. The aspect is ignored, so the picture is
    // stretched.
    QPixmap fitted = picture.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    return fitted;
}
} // namespace

PictureButton::PictureButton(const QPixmap& picture, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), picture_(picture) {
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

PictureButton::PictureButton(const QString& artName, const QString& toolTip, QWidget* parent)
    : PictureButton(QPixmap(), toolTip, parent) {
    // picture_ starts null, so picture() draws the art on first use.
    artName_ = artName;
}

void PictureButton::SetPicture(const QPixmap& picture) {
    // Clearing the art name makes picture() fit picture_ rather than redraw art over it.
    artName_.clear();
    picture_ = picture;
    update();
}

QPixmap PictureButton::picture() const {
    const qreal ratio = devicePixelRatioF();
    if (artName_.isEmpty())
        return Fitted(picture_, size(), ratio);
    if (picture_.isNull() || picture_.deviceIndependentSize() != QSizeF(size()) ||
        picture_.devicePixelRatio() != ratio)
        picture_ = art::Picture(artName_, size(), ratio); // kept until the size or ratio changes
    return picture_;
}

QSize PictureButton::sizeHint() const {
    // Half the pixmap's or the art's designed size; for example, 64x48 suggests 32x24.
    return (artName_.isEmpty() ? picture_.size() : art::DesignedSize(artName_)) / 2;
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool pressedIn = isDown() || isChecked();
    // Hovering keeps the picture's own colours and rings it: a lighter, washed-out picture would
    // read as the faded look of a disabled button.
    const bool hovered = underMouse() && isEnabled() && !pressedIn;
    // Pressed or checked pictures get a translucent dark blue tint; otherwise the tint is fully
    // transparent and Tinted skips it.
    const QColor tint = pressedIn ? QColor(10, 40, 90, 45) : QColor(0, 0, 0, 0);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRect area = pressedIn ? rect().translated(0, 1) : rect();
    painter.drawPixmap(area, Tinted(picture(), tint));
    if (isChecked() || hovered) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Red marks checked and gold marks hovered; hovered never holds for a checked button.
        painter.setPen(QPen(isChecked() ? QColor(232, 80, 91) : QColor(255, 196, 40), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so the two-pixel pen stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

PictureCheckBox::PictureCheckBox(const QString& caption, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent) {
    setText(caption);
    setToolTip(toolTip);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize PictureCheckBox::sizeHint() const {
    const int box = fontMetrics().height();
    // A square box one text line high, 4 pixels of space, then the caption's width.
    return {box + 4 + fontMetrics().horizontalAdvance(text()), box};
}

const QPixmap& PictureCheckBox::Box(const QSize& size) {
    // A reference to the current state's cache, so the assignment below refreshes only that state.
    QPixmap& box = isChecked() ? checked_ : unchecked_;
    const qreal ratio = devicePixelRatioF();
    if (box.isNull() || box.deviceIndependentSize() != QSizeF(size) ||
        box.devicePixelRatio() != ratio)
        box = art::Picture(isChecked() ? QStringLiteral("check_on") : QStringLiteral("check_off"),
                           size, ratio);
    return box;
}

void PictureCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    // The box is two pixels smaller than a text line, and never taller than the widget.
    const int box = std::min(height(), fontMetrics().height() - 2);
    const QRect boxArea(0, (height() - box) / 2, box, box);
    painter.drawPixmap(boxArea.topLeft(), Box(boxArea.size()));
    painter.setPen(palette().color(QPalette::WindowText));
    // The caption starts three pixels after the box, inside the four that sizeHint reserves.
    painter.drawText(rect().adjusted(box + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace kestrel
