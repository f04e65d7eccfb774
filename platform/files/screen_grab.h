// A copy of the whole screen, for choosing a screenshot region. Behind a port so that tests
// feed a known picture.
#pragma once

#include <QImage>

namespace kestrel::files {

class ScreenGrabPort {
public:
    virtual ~ScreenGrabPort() = default;

    // The primary screen at its own resolution; a null image when there is no screen.
    virtual QImage GrabScreen() = 0;
};

// The desktop's primary screen. Needs a QGuiApplication; without one there is no screen.
class SystemScreenGrab final : public ScreenGrabPort {
public:
    QImage GrabScreen() override;
};

} // namespace kestrel::files
