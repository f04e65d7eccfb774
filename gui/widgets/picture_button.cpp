#include "gui/widgets/picture_button.h"

#include "resources/art.h"

#include <QPainter>

namespace kestrel {

namespace {
// The picture scaled to `size` and tinted over its opaque pixels only.
QPixmap Tinted(const QPixmap& picture, const QSize& size, const QColor& tint) {
    if (picture.isNull())
        return {};
    QPixmap result = picture.scaled(size * picture.devicePixelRatio(), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
    if (tint.alpha() > 0) {
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(result.rect(), tint);
    }
    return result;
}
} // namespace

PictureButton::PictureButton(const QPixmap& picture, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), picture_(picture) {
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PictureButton::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

QSize PictureButton::sizeHint() const {
    return picture_.size() / 2;
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool pressedIn = isDown() || isChecked();
    QColor tint(0, 0, 0, 0);
    if (pressedIn)
        tint = QColor(10, 40, 90, 45);
    else if (underMouse() && isEnabled())
        tint = QColor(255, 255, 255, 70);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRect area = pressedIn ? rect().translated(0, 1) : rect();
    painter.drawPixmap(area, Tinted(picture_, size(), tint));
    if (isChecked()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(232, 80, 91), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

PictureCheckBox::PictureCheckBox(const QString& caption, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), checked_(art::Picture(QStringLiteral("check_on"))),
      unchecked_(art::Picture(QStringLiteral("check_off"))) {
    setText(caption);
    setToolTip(toolTip);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize PictureCheckBox::sizeHint() const {
    const int box = fontMetrics().height();
    return {box + 4 + fontMetrics().horizontalAdvance(text()), box};
}

void PictureCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const int box = std::min(height(), fontMetrics().height() - 2);
    const QRect boxArea(0, (height() - box) / 2, box, box);
    painter.drawPixmap(boxArea, isChecked() ? checked_ : unchecked_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(box + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace kestrel
