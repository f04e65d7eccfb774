// Replacing a room picture with a screenshot: "屏幕截图" hides the program's windows, lets the
// user choose a part of the screen and shows it below the buttons; "确定更新图片" sends it as the
// new picture and closes. Application-modal; it deletes itself when closed.
#pragma once

#include "gui/widgets/desktop_tools.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <filesystem>

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrel {

class FileSharing;

namespace files {
class ScreenGrabPort;
} // namespace files

class UpdatePictureDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kScreenshot = 1094, kConfirm = 1000, kCancel = 2 };
    // The program's windows leave the screen for this long before it is grabbed.
    static constexpr int kHideDelayMs = 200;

    // For room picture `number`; `hidden` are the windows that leave the screen with this one
    // while the screenshot is chosen.
    UpdatePictureDialog(FileSharing& files, int number, files::ScreenGrabPort& screen,
                        QList<QWidget*> hidden, QWidget* parent = nullptr);

    QPushButton* screenshotButton() const { return screenshotButton_; }
    QPushButton* confirmButton() const { return confirmButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The preview of the screenshot, at its own size from the top-left corner.
    QLabel* preview() const { return preview_; }
    const std::filesystem::path& screenshotFile() const { return screenshotFile_; }

    // A chosen screenshot: saved, previewed and ready to be sent. False when it could not be
    // saved.
    bool UseScreenshot(const QImage& screenshot);

private:
    void TakeScreenshot();
    void ChooseRegion();
    void Confirm();

    FileSharing& files_;
    int number_;
    files::ScreenGrabPort& screen_;
    QList<QPointer<QWidget>> hidden_;
    QPushButton* screenshotButton_ = nullptr;
    QPushButton* confirmButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* preview_ = nullptr;
    std::filesystem::path screenshotFile_;
};

// The picture menu's entries for picture button `number`: "更新图片" checks, asks for a BMP file
// and sends it; "更新图片(屏幕截图)" checks and opens the update-picture dialog, which it returns
// (nullptr otherwise). `hidden` leave the screen while a screenshot is chosen.
UpdatePictureDialog* UpdateRoomPicture(FileSharing& files, int number, bool fromScreenshot,
                                       const DesktopTools& tools, QList<QWidget*> hidden,
                                       QWidget* parent);

} // namespace kestrel
