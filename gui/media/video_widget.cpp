/*
 * Keeps the last picture given to ShowPicture and paints it at kPictureOffset over a vertical
 * gradient that fills the whole widget, so a null picture leaves only the gradient.
 */
#include "gui/media/video_widget.h"

#include <QPainter>

namespace kestrel {

namespace {
const QColor kGroundTop(43, 58, 85);
const QColor kGroundBottom(20, 28, 43);
} // namespace

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidget::ShowPicture(const QImage& picture) {
    // Erasing an area that is already empty is skipped, so it causes no repaint.
    if (picture.isNull() && picture_.isNull())
        return;
    picture_ = picture;
    update();
}

QRect VideoWidget::PictureRect() const {
    if (picture_.isNull())
        return {};
    // Clipped to the widget: a 320 x 240 picture in a 185 x 153 widget gives a 181 x 149 rect at
    // (4, 4).
    return QRect(kPictureOffset, picture_.size()).intersected(rect());
}

void VideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, kGroundTop);
    ground.setColorAt(1, kGroundBottom);
    painter.fillRect(rect(), ground);
    if (!picture_.isNull())
        painter.drawImage(kPictureOffset, picture_);
}

} // namespace kestrel
