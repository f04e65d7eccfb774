// The one look of the program's dialogs and message boxes: the login window's blue and white
// colours and a banner across the top with the program's icon and the dialog's title, so every
// dialog reads as part of the program, also where the desktop draws no title bar.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace kestrel {

// The program's name as it stands in window titles and message-box captions.
QString ProgramName();

// Names the application and sets its icon. No display name is set: the window system would
// append it to every title, and the main window's title already starts with the program's name.
void SetProgramIdentity();

// Gives `dialog` the colours and the banner; call once its layout is in place.
void StyleDialog(QDialog& dialog);

// The width the banner needs to show `dialog`'s title whole beside the icon.
int BannerMinimumWidth(const QDialog& dialog);

// The banner StyleDialog put on `dialog`, or null.
QWidget* DialogBanner(const QDialog& dialog);

} // namespace kestrel
