// Choosing a screenshot: the whole screen, grabbed once, fills a frameless window with a cross
// cursor. A first left click anchors the selection, moving draws its focus rectangle, a second
// left click takes what lies inside that rectangle. A double-click or Escape ends without one.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace kestrel {

// What a selection from `anchor` to `farCorner` on a screen of `screen` takes: the pixels inside
// its focus rectangle, the outline not included. The anchor is raised to at least 0 and the far
// corner lowered to at most the screen's size; a width or height below 1 takes nothing.
std::optional<QRect> CaptureRegion(QPoint anchor, QPoint farCorner, QSize screen);

class ScreenCaptureDialog : public QDialog {
    Q_OBJECT
public:
    // `screen` is the grabbed screen; the dialog covers the screen at (0, 0) with it.
    explicit ScreenCaptureDialog(QImage screen, QWidget* parent = nullptr);

    // The chosen part of the screen once the dialog was accepted; null otherwise.
    const QImage& screenshot() const { return screenshot_; }
    // The focus rectangle shown now; empty before the first click.
    QRect selection() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage screen_;
    QImage screenshot_;
    std::optional<QPoint> anchor_;
    QPoint pointer_;
};

} // namespace kestrel
