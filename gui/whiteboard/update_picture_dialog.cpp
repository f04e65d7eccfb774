/*
 * Replaces a room picture either from a chosen BMP file or from a screenshot. For a screenshot,
 * UpdateRoomPicture opens an UpdatePictureDialog. Its screenshot button hides the dialog and the
 * given windows, then after a short delay grabs the screen through a ScreenGrabPort and lets the
 * user mark a region in a ScreenCaptureDialog. The region is saved through FileSharing and
 * previewed, and only then can the confirm button send the saved file as picture `number`.
 */
#include "gui/whiteboard/update_picture_dialog.h"

#include "engine/files/file_sharing.h"
#include "gui/whiteboard/screen_capture_dialog.h"
#include "gui/widgets/widget_prompts.h"
#include "platform/files/screen_grab.h"
#include "resources/art.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrel {

namespace {

constexpr QSize kDialogSize{520, 400};
// Marked under the dialog's own translation context, so UpdatePictureDialog::tr in
// UpdateRoomPicture finds its translation.
const char* const kPictureFilter =
    QT_TRANSLATE_NOOP("kestrel::UpdatePictureDialog", "BMP图片 (*.bmp)");
// The buttons' row; the preview fills the rest of the dialog below it.
constexpr int kButtonRowHeight = 30;

} // namespace

UpdatePictureDialog::UpdatePictureDialog(FileSharing& files, int number,
                                         files::ScreenGrabPort& screen, QList<QWidget*> hidden,
                                         QWidget* parent)
    : QDialog(parent), files_(files), number_(number), screen_(screen) {
    // Held as QPointer, so a window deleted while the dialog lives turns null and is skipped when
    // windows are hidden or shown again.
    for (QWidget* window : hidden)
        hidden_.append(window);
    setWindowTitle(tr("更新图片(屏幕截图)"));
    setWindowIcon(art::AppIcon());
    setWindowModality(Qt::ApplicationModal);
    // Closing deletes the dialog, which is why ChooseRegion checks a QPointer after each wait.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDialogSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QWidget(this);
    row->setFixedHeight(kButtonRowHeight);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(6, 3, 6, 3);
    screenshotButton_ = new QPushButton(tr("屏幕截图"), row);
    confirmButton_ = new QPushButton(tr("确定更新图片"), row);
    cancelButton_ = new QPushButton(tr("取 消"), row);
    // Stays disabled until UseScreenshot has saved a picture, so Confirm never runs with an empty
    // screenshotFile_.
    confirmButton_->setEnabled(false);
    buttons->addWidget(screenshotButton_);
    buttons->addWidget(confirmButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();
    layout->addWidget(row);

    scroll_ = new QScrollArea(this);
    preview_ = new QLabel(scroll_);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setWidget(preview_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Stretch 1 gives the preview all the height left under the fixed-height button row.
    layout->addWidget(scroll_, 1);

    connect(screenshotButton_, &QPushButton::clicked, this, &UpdatePictureDialog::TakeScreenshot);
    connect(confirmButton_, &QPushButton::clicked, this, &UpdatePictureDialog::Confirm);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void UpdatePictureDialog::TakeScreenshot() {
    hide();
    for (QWidget* window : hidden_)
        if (window)
            window->hide();
    // The window system needs a moment to take the windows off the screen before it is grabbed.
    QTimer::singleShot(kHideDelayMs, this, &UpdatePictureDialog::ChooseRegion);
}

void UpdatePictureDialog::ChooseRegion() {
    // Becomes null if this dialog is deleted while GrabScreen or the nested exec loop is running.
    const QPointer<UpdatePictureDialog> self(this);
    // The portal's answer is waited for: the room may close meanwhile, and this dialog with it.
    const files::ScreenGrab screen = screen_.GrabScreen();
    if (!self)
        return;
    if (screen.outcome == files::ScreenGrab::Outcome::Grabbed) {
        ScreenCaptureDialog capture(screen.picture);
        const int result = capture.exec();
        if (!self)
            return;
        // A rejected choice (Escape, a double-click or an empty region) keeps any earlier
        // screenshot and the confirm button as they were; a failed save does the same.
        if (result == QDialog::Accepted)
            UseScreenshot(capture.screenshot());
    }
    // However the choice ended, the windows come back.
    for (QWidget* window : hidden_)
        if (window)
            window->show();
    // Raised and activated so the dialog comes back in front once the capture window is gone.
    show();
    raise();
    activateWindow();
    // Shown only after the dialog is visible again, since the message is parented to it.
    if (screen.outcome == files::ScreenGrab::Outcome::Unavailable)
        ShowMessage(this, MessageKind::Warning,
                    tr("无法截取屏幕：这个桌面既不允许程序直接截屏，也没有提供截图服务"
                       "（xdg-desktop-portal 的 Screenshot 门户）。请改用“更新图片”选择一个 BMP "
                       "文件。"));
}

bool UpdatePictureDialog::UseScreenshot(const QImage& screenshot) {
    // The preview and the confirm button change only once the file exists.
    const std::optional<std::filesystem::path> file = files_.SaveScreenshot(screenshot);
    if (!file)
        return false;
    screenshotFile_ = *file;
    preview_->setPixmap(QPixmap::fromImage(screenshot));
    // The scroll area does not resize its widget, so the label gets the picture's size to make a
    // large screenshot scrollable.
    preview_->resize(screenshot.size());
    confirmButton_->setEnabled(true);
    return true;
}

void UpdatePictureDialog::Confirm() {
    // Without the right the dialog stays, so the user may ask for it and try again.
    if (!files_.MayUpdatePicture(true))
        return;
    files_.UpdatePictureFromScreenshot(number_, screenshotFile_);
    accept();
}

UpdatePictureDialog* UpdateRoomPicture(FileSharing& files, int number, bool fromScreenshot,
                                       const DesktopTools& tools, QList<QWidget*> hidden,
                                       QWidget* parent) {
    // Both entries check the right first; when it is refused nothing opens and nullptr is
    // returned.
    if (!files.MayUpdatePicture(fromScreenshot))
        return nullptr;
    if (!fromScreenshot) {
        const std::filesystem::path file =
            tools.chooseFile(parent, UpdatePictureDialog::tr(kPictureFilter));
        // An empty path, when no file was chosen, sends nothing.
        if (!file.empty())
            files.UpdatePictureFromFile(number, file);
        return nullptr;
    }
    // Function-local static: one port for every dialog that lives until the program exits, so the
    // dialog's reference to it outlives the dialog; tools.screen lets a caller supply another
    // port.
    static files::SystemScreenGrab systemScreen;
    files::ScreenGrabPort& screen = tools.screen ? *tools.screen : systemScreen;
    auto* dialog = new UpdatePictureDialog(files, number, screen, std::move(hidden), parent);
    dialog->show();
    return dialog;
}

} // namespace kestrel
