// The program's own pictures (buttons, roster icons, dialog backgrounds), compiled into it.
// Skins are not among them: they are files in the data folder that users may change.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestrel::art {

// A picture by name, such as "button_send" or "check_on"; a null pixmap when there is none.
QPixmap Picture(const QString& name);

// Roster images: 0-15 the user icons, 16 the voice-floor mark, 17 the whiteboard-right mark.
inline constexpr int kRosterImageCount = 18;
inline constexpr int kVoiceFloorImage = 16;
inline constexpr int kWhiteboardRightImage = 17;
// A null icon outside 0-17.
QIcon RosterIcon(int index);

QIcon AppIcon();

} // namespace kestrel::art
