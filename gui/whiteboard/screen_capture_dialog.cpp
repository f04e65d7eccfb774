#include "gui/whiteboard/screen_capture_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace kestrel {

std::optional<QRect> CaptureRegion(QPoint anchor, QPoint farCorner, QSize screen) {
    const int x1 = std::max(anchor.x(), 0);
    const int y1 = std::max(anchor.y(), 0);
    const int x2 = std::min(farCorner.x(), screen.width());
    const int y2 = std::min(farCorner.y(), screen.height());
    // The outline runs along both corners' rows and columns; only what lies between them is
    // taken.
    const int width = std::abs(x2 - x1) - 2;
    const int height = std::abs(y2 - y1) - 2;
    if (width < 1 || height < 1)
        return std::nullopt;
    return QRect(std::min(x1, x2) + 1, std::min(y1, y2) + 1, width, height);
}

ScreenCaptureDialog::ScreenCaptureDialog(QImage screen, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      screen_(std::move(screen)) {
    setWindowTitle(tr("屏幕截图"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setGeometry(QRect(QPoint(0, 0), screen_.size()));
}

QRect ScreenCaptureDialog::selection() const {
    if (!anchor_)
        return {};
    // Right and bottom edges are the pointer's: the outline's last pixels lie just before it.
    const QRect box = QRect(*anchor_, pointer_).normalized();
    return box.adjusted(0, 0, -1, -1);
}

void ScreenCaptureDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, screen_);
    const QRect box = selection();
    if (box.isEmpty())
        return;
    // Dark and light dashes, so the outline shows on any picture.
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(box);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(box);
}

void ScreenCaptureDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (!anchor_) {
        anchor_ = at;
        pointer_ = at;
        update();
        return;
    }
    const std::optional<QRect> region = CaptureRegion(*anchor_, at, screen_.size());
    if (!region) {
        reject();
        return;
    }
    screenshot_ = screen_.copy(*region);
    accept();
}

void ScreenCaptureDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!anchor_)
        return;
    pointer_ = event->position().toPoint();
    update();
}

void ScreenCaptureDialog::mouseDoubleClickEvent(QMouseEvent*) {
    screenshot_ = QImage();
    reject();
}

} // namespace kestrel
