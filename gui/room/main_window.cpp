/*
 * Builds and runs the frameless, skinned main room window. BuildControls creates each control at
 * its dialog-unit place converted with the dialog font and keeps it in controls_ by id. It then
 * re-places the title buttons, video areas and chat display and records every geometry in
 * designedPlaces_. Each resize cuts the window to a rounded outline and re-anchors the recorded
 * controls by how far the window exceeds its minimum size. ApplySkin loads the skin picture and an
 * optional double-density copy, which paintEvent draws in nine parts. Left presses go to drag_ in
 * move mode, or in resize mode inside the corner grip.
 */
#include "gui/room/main_window.h"

#include "gui/chat/chat_view.h"
#include "gui/chat/roster_widget.h"
#include "gui/media/video_widget.h"
#include "gui/room/about_dialog.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/help_page.h"
#include "gui/widgets/picture_button.h"
#include "platform/data_root.h"
#include "resources/art.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <cstdlib>
#include <qdrawutil.h>
#include <tuple>

namespace kestrel {

using namespace layout;

namespace {

struct PictureButtonSpec {
    Control id;
    const char* picture;
    const char* toolTip;
    bool enabled; // the video, voice, whiteboard and file subsystems enable theirs
};

// Each row becomes a PictureButton in BuildControls; the strings are only marked here and are
// translated there with tr in the kestrel::MainWindow context.
constexpr PictureButtonSpec kPictureButtons[] = {
    {kRegisterButton, "button_register", QT_TRANSLATE_NOOP("kestrel::MainWindow", "新用户注册"),
     true},
    {kProfileButton, "button_profile", QT_TRANSLATE_NOOP("kestrel::MainWindow", "修改资料"), true},
    {kFilesButton, "button_files", QT_TRANSLATE_NOOP("kestrel::MainWindow", "文件管理"), false},
    {kColourButton, "button_colour", QT_TRANSLATE_NOOP("kestrel::MainWindow", "选择字体颜色"),
     true},
    {kHistoryButton, "button_history", QT_TRANSLATE_NOOP("kestrel::MainWindow", "发言管理"), true},
    {kSendButton, "button_send", QT_TRANSLATE_NOOP("kestrel::MainWindow", "发送文字信息"), true},
    {kVideoStartButton, "button_video_start", QT_TRANSLATE_NOOP("kestrel::MainWindow", "传送视频"),
     false},
    {kVideoStopButton, "button_video_stop",
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "取消传送视频"), false},
    {kVoiceStartButton, "button_voice_start", QT_TRANSLATE_NOOP("kestrel::MainWindow", "传送语音"),
     false},
    {kVoiceStopButton, "button_voice_stop",
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "取消传送语音"), false},
    {kBoardOpenButton, "button_board_open", QT_TRANSLATE_NOOP("kestrel::MainWindow", "打开白板"),
     true},
    {kBoardHideButton, "button_board_hide", QT_TRANSLATE_NOOP("kestrel::MainWindow", "隐藏白板"),
     true},
    {kSettingsButton, "button_settings", QT_TRANSLATE_NOOP("kestrel::MainWindow", "设置"), true},
    {kHelpButton, "button_help", QT_TRANSLATE_NOOP("kestrel::MainWindow", "帮助"), true},
    {kAboutButton, "button_about", QT_TRANSLATE_NOOP("kestrel::MainWindow", "关于我们"), true},
    {kMinimiseButton, "button_minimise", QT_TRANSLATE_NOOP("kestrel::MainWindow", "最小化窗体"),
     true},
    {kCloseButton, "button_close", QT_TRANSLATE_NOOP("kestrel::MainWindow", "关闭"), true},
};

struct CheckBoxSpec {
    Control id;
    const char* caption;
    const char* toolTip;
    bool enabled;
};

// Read the same way as kPictureButtons, with both caption and tooltip passed through tr; the mute
// and hide-video boxes start disabled.
constexpr CheckBoxSpec kCheckBoxes[] = {
    {kMuteBox, QT_TRANSLATE_NOOP("kestrel::MainWindow", "静音"),
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "静音"), false},
    {kHideVideoBox, QT_TRANSLATE_NOOP("kestrel::MainWindow", "不显示视频"),
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "不显示远程视频"), false},
    {kWhisperBox, QT_TRANSLATE_NOOP("kestrel::MainWindow", "悄悄话"),
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "发给对方的话别人看不到"), true},
    {kFilterBox, QT_TRANSLATE_NOOP("kestrel::MainWindow", "过滤"),
     QT_TRANSLATE_NOOP("kestrel::MainWindow", "自己发出的信息不显示"), true},
};

// Used both for the window mask and for the drawn border, so the line follows the cut edge; the
// corner radius is half of it, 25 pixels.
constexpr int kCornerDiameter = 50;

// The title on the skin's band across the top, right of the logo.
constexpr int kTitleLeft = 52;
constexpr int kTitleBandHeight = 27;
constexpr int kTitleGap = 8;
constexpr int kLockSize = 18;
constexpr int kLockGap = 6;
constexpr int kTitlePixelSize = 14;
constexpr int kTitleMinPixelSize = 10;

// The selectors match the object names set in BuildControls and PlaceTitle; kestrel--RosterWidget
// is how a Qt style sheet writes the namespaced class kestrel::RosterWidget.
const char* kStyleSheet = R"(
QTextBrowser#chatView, kestrel--RosterWidget#roster {
    background: rgba(255, 255, 255, 238);
    border: 1px solid rgba(40, 90, 150, 110);
    border-radius: 8px;
}
QPlainTextEdit#chatInput {
    background: #ffffff;
    border: 1px solid rgba(40, 90, 150, 140);
    border-radius: 6px;
}
QGroupBox#videoGroup {
    border: 1px solid rgba(255, 255, 255, 190);
    border-radius: 9px;
    margin: 0;
}
QProgressBar {
    background: rgba(255, 255, 255, 170);
    border: 1px solid rgba(40, 90, 150, 120);
    border-radius: 3px;
}
QProgressBar::chunk {
    background: #3b86e0;
    border-radius: 2px;
}
QLabel#caption, kestrel--PictureCheckBox {
    color: #1c3553;
}
QLabel#windowTitle {
    color: #ffffff;
    background: transparent;
}
)";

// The same rounded rectangle gives the window mask and the grip hit test.
QPainterPath RoundedOutline(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerDiameter / 2.0,
                        kCornerDiameter / 2.0);
    return path;
}

// The resize grip: the bottom-right corner of a square of this side, set in from the window's
// corner by kGripInset so that it lies inside the rounded outline.
constexpr int kGripSide = 16;
constexpr int kGripInset = 9;

// A 790 x 550 window puts this corner at (781, 541).
QPoint GripCorner(const QSize& size) {
    return {size.width() - kGripInset, size.height() - kGripInset};
}

// Whether `twice` is `plain` drawn at twice the size, judged on a grid of samples: a user who
// replaces a skin's picture must not see the old one on dense screens.
bool ShowsTheSamePicture(const QImage& twice, const QImage& plain) {
    // A null plain picture, or a larger picture that is not exactly twice its size, is rejected
    // before any sampling.
    if (plain.isNull() || twice.size() != plain.size() * 2)
        return false;
    constexpr int kGrid = 12;
    constexpr int kTolerance = 30; // summed over red, green and blue
    int alike = 0;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            // Samples sit at the centres of a 12 x 12 grid: for a width of 790 the first column is
            // 790 / 24 = 32, read at 64 in the larger picture.
            const QPoint at((2 * i + 1) * plain.width() / (2 * kGrid),
                            (2 * j + 1) * plain.height() / (2 * kGrid));
            const QColor a = plain.pixelColor(at);
            const QColor b = twice.pixelColor(at * 2);
            alike += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                         std::abs(a.blue() - b.blue()) <=
                     kTolerance;
        }
    }
    // At least nine tenths must match: alike × 10 ≥ 1296, so 130 of the 144 samples.
    return alike * 10 >= kGrid * kGrid * 9;
}

// The skin in nine parts, its margins scaled from the designed window size to the picture's.
void DrawSkin(QPainter& painter, const QPixmap& skin, const QRect& target) {
    const QSize picture = skin.size();
    const qreal sx = qreal(picture.width()) / kWindowSize.width();
    const qreal sy = qreal(picture.height()) / kWindowSize.height();
    // Source margins scale with the picture while the target margins stay at kSkinMargins: a 395 x
    // 275 picture gives source margins of 110, 25, 15 and 50, drawn as 220, 50, 30 and 100.
    const QMargins source(qRound(kSkinMargins.left() * sx), qRound(kSkinMargins.top() * sy),
                          qRound(kSkinMargins.right() * sx), qRound(kSkinMargins.bottom() * sy));
    qDrawBorderPixmap(&painter, target, kSkinMargins, skin, skin.rect(), source);
}

} // namespace

MainWindow::MainWindow(std::filesystem::path dataRoot, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      dataRoot_(std::move(dataRoot)), units_(DialogFont()), drag_(*this) {
    setFont(DialogFont());
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    setMouseTracking(true);
    setWindowIcon(art::AppIcon());
    SetOwnDisplayName({});
    BuildControls();
    // Set after BuildControls has recorded the designed places that FollowSize reads. The template
    // in pixels is 790 x 550 with bases 8 and 16.
    setMinimumSize(units_.ToPixels(kTemplateWidth, kTemplateHeight));
    // kWindowSize, unless the font makes the minimum larger in either direction.
    resize(kWindowSize.expandedTo(minimumSize()));

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // F1 works anywhere in this window, including in its child controls.
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &MainWindow::ShowHelp);
}

template <class T> T* MainWindow::PlaceControl(Control id, T* widget) {
    // Every control goes through here, so each id in controls_ has a place that FollowSize can
    // look up with PlaceOf.
    widget->setGeometry(units_.ToPixels(PlaceOf(id)));
    controls_[id] = widget;
    return widget;
}

void MainWindow::BuildControls() {
    // Frames first, so the pictures inside them stay on top.
    for (Control group : {kRemoteVideoGroup, kLocalVideoGroup}) {
        auto* box = PlaceControl(group, new QGroupBox(this));
        // The object name selects the videoGroup rule in kStyleSheet.
        box->setObjectName(QStringLiteral("videoGroup"));
    }
    remoteVideo_ = PlaceControl(kRemoteVideoFrame, new VideoWidget(this));
    localVideo_ = PlaceControl(kLocalVideoFrame, new VideoWidget(this));

    const auto caption = [this](Control id, const QString& text) {
        auto* label = PlaceControl(id, new QLabel(text, this));
        label->setObjectName(QStringLiteral("caption"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText); // the room name comes from the network
        // Presses on captions fall through to the window, where they start a drag.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    caption(kRemoteVideoLabel, tr("远程视频"));
    caption(kLocalVideoLabel, tr("本地视频"));
    // roomCaption_ must exist before PlaceTitle, which ends the title band at its x.
    roomCaption_ = caption(kRoomCaption, {});
    PlaceTitle();

    for (const CheckBoxSpec& entry : kCheckBoxes) {
        auto* box =
            PlaceControl(entry.id, new PictureCheckBox(tr(entry.caption), tr(entry.toolTip), this));
        box->setEnabled(entry.enabled);
    }
    for (const PictureButtonSpec& entry : kPictureButtons) {
        auto* button = PlaceControl(entry.id, new PictureButton(QString::fromLatin1(entry.picture),
                                                                tr(entry.toolTip), this));
        button->setEnabled(entry.enabled);
    }
    // Read before the loop, because the loop's last step moves the close button itself and every
    // title button is placed from this designed rectangle.
    const QRect designedClose = controls_[kCloseButton]->geometry();
    for (std::size_t i = 0; i < kTitleButtons.size(); ++i)
        controls_[kTitleButtons[i]]->setGeometry(TitleButtonAt(i, designedClose));

    transferProgress_ = PlaceControl(kTransferProgress, new QProgressBar(this));
    transferProgress_->setTextVisible(false);
    transferProgress_->setValue(0);

    chatView_ = PlaceControl(kChatDisplay, new ChatView(this));
    chatView_->setObjectName(QStringLiteral("chatView"));
    // Needs chatView_, whose left edge it may move, and replaces the group and frame places set
    // above.
    PlaceVideoAreas();
    roster_ = PlaceControl(kRoster, new RosterWidget(this));
    roster_->setObjectName(QStringLiteral("roster"));

    // A drop-down list's place includes its open list; closed it is as tall as the font needs.
    for (Control id : {kTargetList, kActionList}) {
        auto* combo = PlaceControl(id, new QComboBox(this));
        combo->resize(combo->width(), std::min(combo->height(), combo->sizeHint().height()));
    }
    // Both ids were placed as QComboBox in the loop above, so the static casts match the objects.
    targetList_ = static_cast<QComboBox*>(controls_[kTargetList]);
    actionList_ = static_cast<QComboBox*>(controls_[kActionList]);

    chatInput_ = PlaceControl(kChatInput, new QPlainTextEdit(this));
    chatInput_->setObjectName(QStringLiteral("chatInput"));
    chatInput_->setTabChangesFocus(true);

    historyMenu_ = new QMenu(this);
    historyMenu_->addAction(tr("上一句"), this, &MainWindow::previousTextRequested);
    historyMenu_->addAction(tr("下一句"), this, &MainWindow::nextTextRequested);
    connect(button(kHistoryButton), &QAbstractButton::clicked, this, [this] {
        PictureButton* history = button(kHistoryButton);
        // Pops up just under the button's bottom-left corner.
        historyMenu_->popup(history->mapToGlobal(QPoint(0, history->height())));
    });
    connect(button(kSettingsButton), &QAbstractButton::clicked, this,
            &MainWindow::ShowPersonalSettings);
    connect(button(kHelpButton), &QAbstractButton::clicked, this, &MainWindow::ShowHelp);
    connect(button(kAboutButton), &QAbstractButton::clicked, this, &MainWindow::ShowAbout);
    connect(button(kMinimiseButton), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(button(kCloseButton), &QAbstractButton::clicked, this, &QWidget::close);

    // Recorded after every re-placement above, so these are the rectangles FollowSize anchors;
    // title_ and lock_ are not in controls_ and never move.
    for (const auto& [id, widget] : controls_)
        designedPlaces_[id] = widget->geometry();
}

void MainWindow::PlaceTitle() {
    // On the skin's title band, beside the logo: in the interface's language, which a title drawn
    // into the skin's picture could not be. Narrowed to end before the room's name.
    title_ = new QLabel(ProgramName(), this);
    title_->setObjectName(QStringLiteral("windowTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setBold(true);
    // With roomCaption_ at x 224, the band starts at 52 and is 224 − 8 − 52 = 164 pixels wide and
    // 27 high.
    const QRect band(kTitleLeft, 0, roomCaption_->x() - kTitleGap - kTitleLeft, kTitleBandHeight);
    font.setPixelSize(kTitlePixelSize);
    // Shrinks one pixel at a time from 14 and stops at 10, even if the title is still wider than
    // the band.
    while (font.pixelSize() > kTitleMinPixelSize &&
           QFontMetrics(font).horizontalAdvance(title_->text()) > band.width())
        font.setPixelSize(font.pixelSize() - 1);
    title_->setFont(font);
    title_->setGeometry(band);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Right after the title's words, and never past the band.
    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("lock"));
    const int afterTitle =
        kTitleLeft + QFontMetrics(font).horizontalAdvance(title_->text()) + kLockGap;
    // In the example above band.right() is 215, so the lock's left edge is at most 197; it sits
    // (27 − 18) / 2 = 4 pixels down.
    lock_->setGeometry(std::min(afterTitle, band.right() - kLockSize),
                       (kTitleBandHeight - kLockSize) / 2, kLockSize, kLockSize);
    // Stays hidden until ShowEncryption gets a non-empty fingerprint.
    lock_->hide();
}

void MainWindow::ShowEncryption(const QString& fingerprint) {
    lock_->setVisible(!fingerprint.isEmpty());
    // An empty fingerprint only hides the lock; its picture and tooltip stay as they were.
    if (fingerprint.isEmpty())
        return;
    // Drawn at the lock's size for this screen's pixel ratio.
    lock_->setPixmap(art::Picture(QStringLiteral("mark_lock"), lock_->size(), devicePixelRatioF()));
    lock_->setToolTip(tr("每个连接都已加密。") + u'\n' +
                      tr("服务器的证书指纹: %1").arg(fingerprint));
}

void MainWindow::FollowSize() {
    // The window starts at its minimum size, so growth starts at (0, 0). Widened by 100 and made
    // 40 taller, a control that follows both edges grows by 100 x 40, and one that follows the end
    // moves by that much.
    const QSize growth = size() - minimumSize();
    for (const auto& [id, designed] : designedPlaces_)
        controls_[id]->setGeometry(Anchored(designed, AnchoringOf(PlaceOf(id)), growth));
}

void MainWindow::PlaceVideoAreas() {
    // Read from the group boxes as BuildControls placed them, still the converted dialog-unit
    // places.
    const VideoArea remote = VideoAreaAt(controls_[kRemoteVideoGroup]->geometry());
    const VideoArea local = VideoAreaAt(controls_[kLocalVideoGroup]->geometry());
    for (const auto& [area, group, frame] :
         {std::tuple{remote, kRemoteVideoGroup, kRemoteVideoFrame},
          std::tuple{local, kLocalVideoGroup, kLocalVideoFrame}}) {
        controls_[group]->setGeometry(area.group);
        controls_[frame]->setGeometry(area.frame);
    }
    // The left edge moves right only when the rebuilt groups would overlap it. With bases 8 and 16
    // the groups end at column 200, so the limit is 203 and the display, starting at 204, stays
    // put.
    chatView_->setGeometry(ChatDisplayBeside(chatView_->geometry(), remote, local));
}

PictureButton* MainWindow::button(Control id) const {
    // Null when the id has no control or the control is not a PictureButton.
    return qobject_cast<PictureButton*>(control(id));
}

PictureCheckBox* MainWindow::checkBox(Control id) const {
    return qobject_cast<PictureCheckBox*>(control(id));
}

QWidget* MainWindow::control(Control id) const {
    // find, not operator[], so asking for an unknown id adds no null entry to the map.
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::ApplyLayout(const WindowSettings& settings, const QString& roomName) {
    // Only the value 1 makes the window translucent; any other value leaves the opacity as it is.
    if (settings.translucency == 1)
        setWindowOpacity(kTranslucentOpacity);
    skinCode_ = settings.skinCode;
    ApplySkin(false);
    resize(kWindowSize.expandedTo(minimumSize()));
    // Centred on the available area of the window's screen; with no screen it stays where it is.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    roomCaption_->setText(roomName);
}

void MainWindow::ApplySkin(bool preview, const std::string& code) {
    // A preview shows the given code without changing skinCode_.
    const std::string& shown = preview ? code : skinCode_;
    const std::filesystem::path path = SkinPicturePath(dataRoot_, shown);
    background_ = QPixmap(QString::fromStdString(path.string()));
    // A skin may come with a picture drawn at twice its size, for screens of twice the density.
    std::filesystem::path sharp = path;
    sharp.replace_filename(path.stem().string() + "@2x.png");
    // Cleared first, so a previous skin's sharp copy is never drawn with the new skin.
    sharpBackground_ = {};
    if (!background_.isNull() && std::filesystem::exists(sharp)) {
        const QImage twice(QString::fromStdString(sharp.string()));
        // Kept only when it passes the sampled comparison with the picture just loaded.
        if (ShowsTheSamePicture(twice, background_.toImage())) {
            sharpBackground_ = QPixmap::fromImage(twice);
            sharpBackground_.setDevicePixelRatio(1.0); // the skin margins scale with its pixels
        }
    }
    // Dialogs opened from now on wear the saved skin's colours; a preview is not chosen yet.
    if (!preview)
        UseDialogColours(DialogColoursFor(background_.toImage()));
    update();
}

void MainWindow::SetOwnDisplayName(const QString& name) {
    // The constructor calls this with an empty name, which leaves the program name followed by a
    // dash.
    setWindowTitle(ProgramName() + QLatin1Char('-') + name);
}

void MainWindow::ShowHelp() {
    ShowHelpPage(this, dataRoot_);
}

void MainWindow::ShowAbout() {
    auto* about = new AboutDialog(dataRoot_, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns at once; WA_DeleteOnClose frees it when it
    // closes.
    about->open();
}

void MainWindow::SetDeviceLister(std::function<MediaDeviceLists()> lister) {
    deviceLister_ = std::move(lister);
}

void MainWindow::ShowPersonalSettings() {
    auto* dialog =
        new PersonalSettingsDialog(InfIniPath(dataRoot_), skinCode_,
                                   deviceLister_ ? deviceLister_() : MediaDeviceLists{}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PersonalSettingsDialog::previewRequested, this,
            [this](const std::string& code) { ApplySkin(true, code); });
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted) {
            // On acceptance the chosen skin replaces skinCode_ only if one was chosen, the media
            // settings are sent only when they differ from the saved ones, and the auto-open
            // choice is always sent.
            if (dialog->chosenCode())
                skinCode_ = *dialog->chosenCode();
            if (dialog->chosenMedia() != dialog->savedMedia())
                emit mediaSettingsChosen(dialog->chosenMedia());
            emit autoOpenChosen(dialog->autoOpenBox()->isChecked());
        }
        // The saved skin again, or the one just chosen: the window and the dialogs wear it.
        ApplySkin(false);
    });
    dialog->open();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (background_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        DrawSkin(painter,
                 devicePixelRatioF() > 1 && !sharpBackground_.isNull() ? sharpBackground_
                                                                       : background_,
                 rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 50, 90, 110), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1.5-pixel pen, so the whole stroke lies inside the window and its mask.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
                            kCornerDiameter / 2.0, kCornerDiameter / 2.0);

    // Three short diagonals show where the window can be resized.
    const QPoint corner = GripCorner(size());
    painter.setPen(QPen(QColor(20, 50, 90, 150), 1.4, Qt::SolidLine, Qt::RoundCap));
    for (int step = 1; step <= 3; ++step) {
        // The reaches are 5, 10 and 16; each line runs from that far above the corner to that far
        // left of it.
        const int reach = step * kGripSide / 3;
        painter.drawLine(corner - QPoint(0, reach), corner - QPoint(reach, 0));
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    // Cut to the rounded outline, so nothing outside the rounded corners is drawn or clickable;
    // then every control is re-anchored for the new size.
    setMask(QRegion(RoundedOutline(size()).toFillPolygon().toPolygon()));
    FollowSize();
    QWidget::resizeEvent(event);
}

bool MainWindow::InResizeGrip(const QPoint& pos) const {
    const QPoint corner = GripCorner(size());
    const QRect grip(corner - QPoint(kGripSide, kGripSide), corner);
    // A QRect made from two points includes both, so the square is 17 pixels a side, and the
    // outline test drops any part outside the rounded corner. For 790 x 550 it spans (765, 525) to
    // (781, 541).
    return grip.contains(pos) && RoundedOutline(size()).contains(QPointF(pos));
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; other buttons go to the base handler.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_.Press(*event, InResizeGrip(event->position().toPoint()) ? WindowDrag::Mode::Resize
                                                                  : WindowDrag::Mode::Move);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // When drag_.Follow returns false, the cursor shows whether the pointer is over the grip; the
    // mouse tracking set in the constructor delivers these moves even with no button held.
    if (!drag_.Follow(*event))
        setCursor(InResizeGrip(event->position().toPoint()) ? Qt::SizeFDiagCursor
                                                            : Qt::ArrowCursor);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    drag_.Release();
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // closing is emitted before the base class handles the close event.
    emit closing();
    QWidget::closeEvent(event);
}

} // namespace kestrel
