#include "resources/art.h"

namespace kestrel::art {

QPixmap Picture(const QString& name) {
    return QPixmap(QStringLiteral(":/art/%1.png").arg(name));
}

QIcon RosterIcon(int index) {
    if (index < 0 || index >= kRosterImageCount)
        return {};
    if (index == kVoiceFloorImage)
        return QIcon(Picture(QStringLiteral("mark_voice")));
    if (index == kWhiteboardRightImage)
        return QIcon(Picture(QStringLiteral("mark_board")));
    return QIcon(Picture(QStringLiteral("user_%1").arg(index, 2, 10, QLatin1Char('0'))));
}

QIcon AppIcon() {
    return QIcon(Picture(QStringLiteral("app_icon")));
}

} // namespace kestrel::art
