// The one look of the program's dialogs and message boxes: the login window's blue and white
// colours and a banner across the top with the program's icon and the dialog's title, so every
// dialog reads as part of the program, also where the desktop draws no title bar.
#pragma once

#include <QColor>
#include <QString>

class QDialog;
class QImage;
class QWidget;

namespace kestrel {

// The program's name as it stands in window titles and message-box captions.
QString ProgramName();

// Names the application and sets its icon. No display name is set: the window system would
// append it to every title, and the main window's title already starts with the program's name.
void SetProgramIdentity();

// The colours of dialogs and message boxes: the banner's gradient, the background, buttons and
// the text on them.
struct DialogColours {
    QColor bannerLeft;
    QColor bannerRight;
    QColor background;
    QColor button;
    QColor ink;
};

// The login window's colours, which are also the default skin's.
DialogColours DefaultDialogColours();
// Colours that go with the skin picture `skin`: the banner from its title band, deep enough for
// white text; the background and buttons lightened from the picture as a whole; the default
// colours for a null picture.
DialogColours DialogColoursFor(const QImage& skin);
// The colours every dialog styled from now on takes: the main window sets its skin's.
void UseDialogColours(const DialogColours& colours);

// Gives `dialog` the colours and the banner; call once its layout is in place.
void StyleDialog(QDialog& dialog);

// The width the banner needs to show `dialog`'s title whole beside the icon.
int BannerMinimumWidth(const QDialog& dialog);

// The banner StyleDialog put on `dialog`, or null.
QWidget* DialogBanner(const QDialog& dialog);

} // namespace kestrel
