// The program's own pictures (buttons, roster icons, dialog backgrounds), compiled into it as
// vector drawings. Words drawn into them follow the interface language.
// Skins are not among them: they are files in the data folder that users may change.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestrel::art {

// The drawing of a picture as SVG, its words in the interface language (the translations
// installed in the application); empty when there is none.
QByteArray Drawing(const QString& name);

// A picture by name, such as "button_send" or "check_on", at its designed size; a null pixmap
// when there is none.
QPixmap Picture(const QString& name);
// The picture drawn afresh at `size` for a screen of `devicePixelRatio`: `size` times the ratio
// in device pixels, so it stays sharp at any scale. Null when there is none or `size` is empty.
QPixmap Picture(const QString& name, const QSize& size, qreal devicePixelRatio);
// The size a picture was designed at; empty when there is none.
QSize DesignedSize(const QString& name);

// Roster images: 0-15 the user icons, 16 the voice-floor mark, 17 the whiteboard-right mark.
inline constexpr int kRosterImageCount = 18;
inline constexpr int kVoiceFloorImage = 16;
inline constexpr int kWhiteboardRightImage = 17;
// A null icon outside 0-17.
QIcon RosterIcon(int index);

QIcon AppIcon();

} // namespace kestrel::art
