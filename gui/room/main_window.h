// The main window's shell: every control at its designed place and following the window's edges
// as it grows, the skin as background, the rounded frameless outline, dragging and resizing, the
// picture buttons with their tooltips, help, the About box and the personal settings. The session
// engine connects to the controls through the accessors and signals below.
#pragma once

#include "engine/media/media_settings.h"
#include "engine/room/skins.h"
#include "gui/room/layout.h"
#include "gui/widgets/window_drag.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;

namespace kestrel {

class ChatView;
class PictureButton;
class PictureCheckBox;
class RosterWidget;
class VideoWidget;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTranslucentOpacity = 158.0 / 255.0;

    explicit MainWindow(std::filesystem::path dataRoot, QWidget* parent = nullptr);

    // Lays the window out for a room: translucency when settings.translucency is 1, the saved
    // skin as background, 790x550 centred on the screen, the room name in the caption.
    void ApplyLayout(const WindowSettings& settings, const QString& roomName);
    // With `preview`, shows the skin of `code`; without, the saved skin again. A picture that
    // cannot be loaded leaves the background empty.
    void ApplySkin(bool preview, const std::string& code = {});
    // The title the task bar shows: "Kestrel 视频会话-" and the own display name.
    void SetOwnDisplayName(const QString& name);
    // Shows the lock, its tooltip naming the server certificate's `fingerprint`; an empty one
    // (a session in clear) hides it.
    void ShowEncryption(const QString& fingerprint);

    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    const std::string& skinCode() const { return skinCode_; }
    const QPixmap& background() const { return background_; }
    // Drawn instead on screens of more than one device pixel per pixel; null when the skin has
    // no picture at twice its size that shows the same.
    const QPixmap& sharpBackground() const { return sharpBackground_; }

    // Controls for the engine.
    ChatView* chatView() const { return chatView_; }
    RosterWidget* roster() const { return roster_; }
    QComboBox* targetList() const { return targetList_; }
    QComboBox* actionList() const { return actionList_; }
    QPlainTextEdit* chatInput() const { return chatInput_; }
    QLabel* roomCaption() const { return roomCaption_; }
    // The program's name on the skin's title band.
    QLabel* title() const { return title_; }
    // The lock beside the title, shown while every channel of the session is encrypted.
    QLabel* lock() const { return lock_; }
    VideoWidget* remoteVideo() const { return remoteVideo_; }
    VideoWidget* localVideo() const { return localVideo_; }
    QProgressBar* transferProgress() const { return transferProgress_; }
    // A picture button or check box by its control id; nullptr for other ids.
    PictureButton* button(layout::Control id) const;
    PictureCheckBox* checkBox(layout::Control id) const;
    // Any control by its id.
    QWidget* control(layout::Control id) const;

    // Where the personal settings dialog gets the devices it lists; without it only the default
    // devices are offered.
    void SetDeviceLister(std::function<MediaDeviceLists()> lister);

public slots:
    void ShowHelp();
    void ShowAbout();
    void ShowPersonalSettings();

signals:
    // The entries of the history button's menu.
    void previousTextRequested();
    void nextTextRequested();
    // The personal settings dialog saved a choice of devices: it applies from the next device
    // opened on.
    void mediaSettingsChosen(const kestrel::MediaSettings& settings);
    // Personal settings were accepted with 自动打开收到的文件 `on`.
    void autoOpenChosen(bool on);
    // The window is closing: the session shuts down.
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void PlaceVideoAreas();
    void PlaceTitle();
    template <class T> T* PlaceControl(layout::Control id, T* widget);
    // Moves and sizes the controls for the window's present size.
    void FollowSize();
    bool InResizeGrip(const QPoint& pos) const;

    std::filesystem::path dataRoot_;
    layout::DialogUnits units_;
    std::string skinCode_;
    QPixmap background_;
    // The skin's picture for high-density screens, when it has one.
    QPixmap sharpBackground_;
    std::map<layout::Control, QWidget*> controls_;
    // Where each control sits at the window's designed (smallest) size.
    std::map<layout::Control, QRect> designedPlaces_;

    ChatView* chatView_ = nullptr;
    RosterWidget* roster_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QComboBox* actionList_ = nullptr;
    QPlainTextEdit* chatInput_ = nullptr;
    QLabel* roomCaption_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* lock_ = nullptr;
    VideoWidget* remoteVideo_ = nullptr;
    VideoWidget* localVideo_ = nullptr;
    QProgressBar* transferProgress_ = nullptr;
    QMenu* historyMenu_ = nullptr;
    std::function<MediaDeviceLists()> deviceLister_;

    WindowDrag drag_;
};

} // namespace kestrel
