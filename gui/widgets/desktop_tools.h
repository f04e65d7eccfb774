// What the file and picture dialogs take from the desktop: the open-file dialog and the screen.
// Tests hand in their own, so that a file is picked without a file dialog and a known picture
// stands for the screen.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>

class QWidget;

namespace kestrel {

namespace files {
class ScreenGrabPort;
} // namespace files

// The chosen file, or an empty path when the user cancelled. `filter` is in QFileDialog's form.
using ChooseFileToOpen =
    std::function<std::filesystem::path(QWidget* parent, const QString& filter)>;

// The desktop's open-file dialog.
std::filesystem::path ChooseFileWithDialog(QWidget* parent, const QString& filter);

struct DesktopTools {
    ChooseFileToOpen chooseFile = ChooseFileWithDialog;
    files::ScreenGrabPort* screen = nullptr; // the primary screen when not set
};

} // namespace kestrel
