// A copy of the whole screen, for choosing a screenshot region. Behind a port so that tests
// feed a known picture.
#pragma once

#include <QImage>

namespace kestrel::files {

struct ScreenGrab {
    enum class Outcome {
        Grabbed,     // `picture` holds the screen
        Cancelled,   // the user said no when the desktop asked
        Unavailable, // this desktop lets the program take no screenshot at all
    };
    Outcome outcome = Outcome::Unavailable;
    QImage picture;
};

class ScreenGrabPort {
public:
    virtual ~ScreenGrabPort() = default;

    // The primary screen at its own resolution.
    virtual ScreenGrab GrabScreen() = 0;
};

// The desktop's screen: grabbed directly where the window system allows it (X11); otherwise,
// as on Wayland, through the xdg-desktop-portal Screenshot portal on the session bus, waiting
// for its answer (the desktop may first ask the user). Needs a QGuiApplication; without one
// there is no screen.
class SystemScreenGrab final : public ScreenGrabPort {
public:
    ScreenGrab GrabScreen() override;
};

} // namespace kestrel::files
