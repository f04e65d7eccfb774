#include "gui/whiteboard/screen_capture_dialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kestrel {

namespace {
constexpr int kHintPadding = 8;
constexpr int kHintMargin = 16;
// A press and release closer than this (in either direction) is a click, not a drag.
constexpr int kDragDistance = 3;
} // namespace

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
    setGeometry(QRect(QPoint(0, 0), LogicalSize()));
    // Wayland lets no program place its windows; full screen is the one way to cover it.
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        setWindowState(Qt::WindowFullScreen);
}

QSize ScreenCaptureDialog::LogicalSize() const {
    return (QSizeF(screen_.size()) / screen_.devicePixelRatio()).toSize();
}

QString ScreenCaptureDialog::hint() {
    return tr("按住鼠标左键拖出要截取的区域，松开即完成；按 Esc 取消");
}

QRect ScreenCaptureDialog::hintRect() const {
    const QFontMetrics metrics(font());
    const QSize size(metrics.horizontalAdvance(hint()) + 2 * kHintPadding,
                     metrics.height() + 2 * kHintPadding);
    // At the top in the middle, out of the way once the selection covers it.
    QRect box(QPoint((width() - size.width()) / 2, kHintMargin), size);
    if (box.intersects(selection()))
        box.moveBottom(height() - 1 - kHintMargin);
    return box;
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
    if (!box.isEmpty()) {
        // Dark and light dashes, so the outline shows on any picture.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(box);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(box);
    }
    const QRect hintBox = hintRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 20, 200));
    painter.drawRoundedRect(hintBox, kHintPadding, kHintPadding);
    painter.setPen(Qt::white);
    painter.drawText(hintBox, Qt::AlignCenter, hint());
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
    Finish(at);
}

void ScreenCaptureDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !anchor_)
        return;
    // Released where it was pressed: a click, and the second click will finish.
    const QPoint at = event->position().toPoint();
    const QPoint moved = at - *anchor_;
    if (std::abs(moved.x()) < kDragDistance && std::abs(moved.y()) < kDragDistance)
        return;
    Finish(at);
}

void ScreenCaptureDialog::Finish(QPoint farCorner) {
    // Once: the release after a finishing second click changes nothing.
    const QPoint anchor = *std::exchange(anchor_, std::nullopt);
    const std::optional<QRect> region = CaptureRegion(anchor, farCorner, LogicalSize());
    if (!region) {
        reject();
        return;
    }
    // On a scaled screen the grab holds more pixels than the window has points: take them all.
    const qreal ratio = screen_.devicePixelRatio();
    screenshot_ =
        screen_.copy(QRect(qRound(region->x() * ratio), qRound(region->y() * ratio),
                           qRound(region->width() * ratio), qRound(region->height() * ratio)));
    screenshot_.setDevicePixelRatio(1);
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
