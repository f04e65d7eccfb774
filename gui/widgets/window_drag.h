// Moving and resizing a window without a title bar by pressing on its background. The window
// system does it where it can; without one, the window follows the mouse itself.
#pragma once

#include <QPoint>
#include <QSize>

class QMouseEvent;
class QWidget;

namespace kestrel {

class WindowDrag {
public:
    enum class Mode { Move, Resize };

    explicit WindowDrag(QWidget& window) : window_(window) {}

    // A left press on the background starts a drag of `mode`.
    void Press(const QMouseEvent& event, Mode mode);
    // While a drag follows the mouse, moves or resizes the window; false when there is none.
    bool Follow(const QMouseEvent& event);
    void Release() { following_ = false; }

private:
    QWidget& window_;
    bool following_ = false;
    Mode mode_ = Mode::Move;
    QPoint start_;
    QPoint startPos_;
    QSize startSize_;
};

} // namespace kestrel
