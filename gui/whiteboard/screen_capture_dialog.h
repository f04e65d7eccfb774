// Choosing a screenshot: the whole screen, grabbed once, fills a frameless window with a cross
// cursor and a one-line hint. Pressing the left button anchors the selection, dragging draws its
// focus rectangle and releasing takes what lies inside it. A click without a drag anchors too; a
// second click then takes the region. A double-click or Escape ends without one.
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
    // `screen` is the grabbed screen (with the screen's device pixel ratio); the dialog covers
    // the screen at (0, 0) with it.
    explicit ScreenCaptureDialog(QImage screen, QWidget* parent = nullptr);

    // The chosen part of the screen once the dialog was accepted; null otherwise.
    const QImage& screenshot() const { return screenshot_; }
    // The focus rectangle shown now; empty before the first click.
    QRect selection() const;
    // The instructions shown over the screen, and where.
    static QString hint();
    QRect hintRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The screen's size in the window's coordinates.
    QSize LogicalSize() const;
    // Takes the region from the anchor to `farCorner`: accepted with it, or rejected when
    // nothing lies inside.
    void Finish(QPoint farCorner);

    QImage screen_;
    QImage screenshot_;
    std::optional<QPoint> anchor_;
    QPoint pointer_;
};

} // namespace kestrel
