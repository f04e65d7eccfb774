/*
 * Drags through the window system when it accepts the request, else records the start so Follow
 * moves or resizes the window by the mouse's offset until Release.
 */
#include "gui/widgets/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kestrel {

void WindowDrag::Press(const QMouseEvent& event, Mode mode) {
    if (QWindow* handle = window_.windowHandle()) {
        // Resize takes the bottom-right corner; when the window system accepts, following_ stays
        // false and Follow does nothing.
        if (mode == Mode::Resize ? handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge)
                                 : handle->startSystemMove())
            return;
    }
    following_ = true;
    mode_ = mode;
    start_ = event.globalPosition().toPoint();
    startPos_ = window_.pos();
    startSize_ = window_.size();
}

bool WindowDrag::Follow(const QMouseEvent& event) {
    if (!following_)
        return false;
    const QPoint delta = event.globalPosition().toPoint() - start_;
    if (mode_ == Mode::Move)
        window_.move(startPos_ + delta);
    else
        window_.resize(
            (startSize_ + QSize(delta.x(), delta.y())).expandedTo(window_.minimumSize()));
    return true;
}

} // namespace kestrel
