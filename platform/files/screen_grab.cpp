#include "platform/files/screen_grab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace kestrel::files {

QImage SystemScreenGrab::GrabScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0).toImage();
}

} // namespace kestrel::files
