/*
 * Tests the main window's geometry, skins, window chrome, help and history actions, using a
 * fixture that writes sample skins into a data folder and builds a MainWindow on that root. The
 * pure layout helpers (DialogUnits, VideoAreaAt, ChatDisplayBeside) are checked first with fixed
 * base units; the window tests then check pixel places at the designed 790 x 550 size and after
 * resizing. UrlRecorder and NoBrowser take over the desktop's handler for the file scheme, so help
 * links can be observed or made to fail, and their destructors hand it back. ChatView is checked
 * on its own for plain-text appending with a colour per run.
 */
#include "gui/chat/chat_view.h"
#include "gui/media/video_widget.h"
#include "gui/room/about_dialog.h"
#include "gui/room/main_window.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/picture_button.h"
#include "platform/data_root.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/modal.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using namespace layout;

// Receives the URLs the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Routes every URL of each scheme to the Open slot by name, so QDesktopServices::openUrl
    // records instead of launching anything; Open must stay a slot, which needs Q_OBJECT and the
    // moc include at the end.
    explicit UrlRecorder(const QStringList& schemes) : schemes_(schemes) {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    // Unsets each scheme so the recorder's handler does not outlive it into later tests.
    ~UrlRecorder() override {
        for (const QString& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // URLs in the order they were asked for; tests compare the whole list, so a second open of the
    // same page counts.
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes_;
};

// Skins are written before the window is built, so any skin code applied later finds its file
// under the same root.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        testing::WriteSampleSkins(folder_);
        window_ = std::make_unique<MainWindow>(folder_.root());
    }

    // The sample skins are checked by comparing this one pixel with their colours, which is enough
    // to tell which skin is loaded.
    QRgb BackgroundPixel() const { return window_->background().toImage().pixel(1, 1); }

    // Declared before window_, so the folder is created first and destroyed after the window.
    testing::DataFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

TEST(DialogUnitsTest, ConvertsWithRoundingOfTheBaseUnits) {
    // Rounded x * baseX / 4 and y * baseY / 8.
    const DialogUnits units(7, 15);
    // With base 7 x 15, a template 395 units wide gives 395 * 7 / 4 = 691.25, rounded to 691. Only
    // 275 units high can give 516 (275 * 15 / 8 = 515.625), so the result is rounded, not
    // truncated.
    EXPECT_EQ(units.ToPixels(PlaceOf(kLocalVideoFrame)), QRect(16, 212, 166, 131));
    EXPECT_EQ(units.ToPixels(PlaceOf(kCloseButton)), QRect(656, 8, 19, 15));
    EXPECT_EQ(units.ToPixels(kTemplateWidth, kTemplateHeight), QSize(691, 516));
}

TEST(DialogUnitsTest, TheDialogFontHasTheDesignedSixteenPixelCell) {
    // With the dialog font's 8 x 16 base, x * 8 / 4 and y * 16 / 8 make one dialog unit exactly 2
    // x 2 pixels.
    const DialogUnits units(DialogFont());
    EXPECT_EQ(units.baseX(), 8);
    EXPECT_EQ(units.baseY(), 16);
    EXPECT_EQ(units.ToPixels(kTemplateWidth, kTemplateHeight), kWindowSize);
}

TEST(VideoAreaTest, ThePictureKeepsTheGroupBoxPlaceAndTheChatDisplayMovesClear) {
    // A narrower font: the designed places of the video areas run under the chat display.
    const DialogUnits units(7, 15);
    // The group box place comes from the template; VideoAreaAt puts the frame 9 pixels below the
    // group's top (19 to 28) and the picture 4 pixels inside the frame (12, 28 to 16, 32).
    const VideoArea remote = VideoAreaAt(units.ToPixels(PlaceOf(kRemoteVideoGroup)));
    const VideoArea local = VideoAreaAt(units.ToPixels(PlaceOf(kLocalVideoGroup)));
    EXPECT_EQ(remote.picture, QPoint(16, 32));
    EXPECT_EQ(remote.frame, QRect(12, 28, 185, 153));
    EXPECT_EQ(remote.group, QRect(12, 19, 185, 164));
    EXPECT_EQ(local.picture, QPoint(18, 203));
    const QRect designed = units.ToPixels(PlaceOf(kChatDisplay));
    // Under this narrower font the designed chat display starts at x 179, inside the video column
    // that reaches 198.
    ASSERT_EQ(designed, QRect(179, 26, 359, 413));
    // The local group box ends at x = 18 - 4 + 184 = 198.
    const QRect chat = ChatDisplayBeside(designed, remote, local);
    // The chat display is pushed to 201, clear of the group's last column at 198, while its other
    // three edges stay as designed.
    EXPECT_EQ(chat.left(), 201);
    EXPECT_EQ(chat.right(), designed.right());
    EXPECT_EQ(chat.top(), designed.top());
    EXPECT_EQ(chat.bottom(), designed.bottom());
    // Where nothing overlaps the chat display keeps its place.
    const QRect wide(300, 26, 200, 400);
    // A place starting at 300 overlaps neither area, so ChatDisplayBeside returns it untouched.
    EXPECT_EQ(ChatDisplayBeside(wide, remote, local), wide);
}

// With the default 2 x 2 pixel dialog units, these are the designed template places doubled.
TEST_F(MainWindowTest, ControlsSitAtTheirDesignedPixelPositions) {
    const struct {
        Control id;
        QRect pixels;
    } cases[] = {
        {kChatDisplay, {204, 28, 410, 440}},     {kRoster, {616, 30, 164, 438}},
        {kSendButton, {524, 506, 60, 28}},       {kChatInput, {120, 498, 398, 42}},
        {kRemoteVideoFrame, {14, 30, 185, 153}}, {kCloseButton, {748, 6, 24, 20}},
        {kMuteBox, {20, 390, 60, 20}},           {kRoomCaption, {224, 8, 388, 16}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_->control(c.id)->geometry(), c.pixels) << c.id;
    // A drop-down list keeps its place's position and width but is only as tall as closed.
    const QRect target = window_->control(kTargetList)->geometry();
    // Only the drop-down's position and width come from its place; its height is the combo box's
    // closed height, so the test only requires it to end above the chat input at y 498.
    EXPECT_EQ(target.topLeft(), QPoint(120, 468));
    EXPECT_EQ(target.width(), 144);
    EXPECT_LT(target.bottom(), window_->control(kChatInput)->y());
}

TEST_F(MainWindowTest, LayoutGivesTheWindowSizeCentredWithTheRoomCaption) {
    // ApplyLayout takes a pair of setting and skin code, plus the caption text; setting 0 is
    // opaque.
    window_->ApplyLayout({0, "01"}, QStringLiteral("一号房间"));
    window_->show();
    EXPECT_EQ(window_->size(), QSize(790, 550));
    EXPECT_EQ(window_->minimumSize(), QSize(790, 550));
    const QRect screen = window_->screen()->availableGeometry();
    // Centring is allowed one pixel of slack, since halving an odd difference in size cannot be
    // exact.
    EXPECT_LE((window_->geometry().center() - screen.center()).manhattanLength(), 1);
    EXPECT_EQ(window_->roomCaption()->text(), QStringLiteral("一号房间"));
    // Plain text makes any markup in a room name show literally.
    EXPECT_EQ(window_->roomCaption()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The outline is the window rectangle with its corners rounded off.
    EXPECT_FALSE(window_->mask().contains(QPoint(1, 1)));
    EXPECT_FALSE(window_->mask().contains(QPoint(788, 548)));
    EXPECT_TRUE(window_->mask().contains(QPoint(395, 1)));
    EXPECT_TRUE(window_->mask().contains(QPoint(25, 25)));
}

TEST_F(MainWindowTest, TranslucencyOnlyWhenTheSettingIsOne) {
    // Setting 1 gives opacity 158 / 255, about 0.62, and setting 2 gives fully opaque; the test
    // allows 0.01 either way.
    for (const auto& [setting, opacity] : {std::pair{1, 158.0 / 255.0}, std::pair{2, 1.0}}) {
        MainWindow window(folder_.root());
        window.ApplyLayout({setting, "01"}, {});
        EXPECT_NEAR(window.windowOpacity(), opacity, 0.01) << setting;
    }
}

TEST_F(MainWindowTest, SavedSkinBecomesTheBackgroundAndAMissingOneLeavesItEmpty) {
    window_->ApplyLayout({0, "03"}, {});
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[2].rgb());
    // Passing true previews the named code; passing false returns to the code the layout applied
    // ("03"), which skinCode still reports.
    window_->ApplySkin(true, "02");
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[1].rgb());
    window_->ApplySkin(false);
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[2].rgb());
    EXPECT_EQ(window_->skinCode(), "03");

    // Code 77 has no file, so the background becomes a null picture and painting must cope with
    // it.
    window_->ApplySkin(true, "77");
    EXPECT_TRUE(window_->background().isNull());
    window_->grab(); // painting without a picture is fine
}

// A picture named with @2x is kept only when it is exactly twice the base picture's size and
// matches its colour; its device pixel ratio is left at 1.0.
TEST_F(MainWindowTest, ASkinsPictureAtTwiceTheSizeServesDenseScreensOnlyWhileItMatches) {
    const auto writeTwice = [this](const QColor& colour, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(
            QString::fromStdString((folder_.root() / "images" / "face" / "02@2x.png").string())));
    };
    window_->ApplySkin(true, "01");
    EXPECT_TRUE(window_->sharpBackground().isNull()) << "01 has none";

    // The sample skins are 8 x 6.
    writeTwice(testing::kSkinColours[1], {16, 12});
    // 16 x 12 in skin 02's own colour matches the 8 x 6 sample at double size, so it is accepted.
    window_->ApplySkin(true, "02");
    ASSERT_FALSE(window_->sharpBackground().isNull());
    EXPECT_EQ(window_->sharpBackground().size(), QSize(16, 12));
    EXPECT_EQ(window_->sharpBackground().devicePixelRatio(), 1.0);

    // The user replaced 02.bmp: the old sharp picture no longer shows the same and is ignored.
    writeTwice(testing::kSkinColours[0], {16, 12});
    // The doubled picture now carries another sample skin's colour, so it no longer matches 02 and
    // is refused.
    window_->ApplySkin(true, "02");
    EXPECT_TRUE(window_->sharpBackground().isNull());
    // Nor is one of another size.
    writeTwice(testing::kSkinColours[1], {24, 18});
    // Right colour but 24 x 18 is three times the size, so it is refused too.
    window_->ApplySkin(true, "02");
    EXPECT_TRUE(window_->sharpBackground().isNull());
}

TEST_F(MainWindowTest, EveryPictureControlShowsATipOfItsOwnWhileThePointerRests) {
    window_->show();
    QSet<QString> tips;
    for (QAbstractButton* control : window_->findChildren<QAbstractButton*>()) {
        auto* button = qobject_cast<PictureButton*>(control);
        // Only picture buttons and picture check boxes are counted; every other button is skipped.
        if (!button && !qobject_cast<PictureCheckBox*>(control))
            continue;
        const QPoint centre = control->rect().center();
        // A ToolTip help event at the control's centre stands in for the pointer resting there.
        QHelpEvent rest(QEvent::ToolTip, centre, control->mapToGlobal(centre));
        QCoreApplication::sendEvent(control, &rest);
        // A control that shows no tip yields an empty string, which fails the check below.
        const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Hidden at once, so the next control's reading cannot pick up this tip.
        QToolTip::hideText();
        SCOPED_TRACE(tip.toStdString());
        EXPECT_FALSE(tip.isEmpty());
        // A duplicated tip fails here and also keeps the set below 21.
        EXPECT_FALSE(tips.contains(tip)) << "two controls share a tip";
        tips.insert(tip);
        if (button) {
            EXPECT_FALSE(button->picture().isNull());
        }
    }
    // Seventeen picture buttons and four check boxes.
    EXPECT_EQ(tips.size(), 21);
}

TEST_F(MainWindowTest, ButtonsOfLaterSubsystemsAreInPlaceButDisabled) {
    // Without a room, the voice, video and file controls are disabled, while the chat and board
    // controls work.
    for (Control id : {kVideoStartButton, kVideoStopButton, kVoiceStartButton, kVoiceStopButton,
                       kFilesButton, kMuteBox, kHideVideoBox})
        EXPECT_FALSE(window_->control(id)->isEnabled()) << id;
    for (Control id : {kSendButton, kColourButton, kHistoryButton, kProfileButton, kRegisterButton,
                       kWhisperBox, kFilterBox, kBoardOpenButton, kBoardHideButton})
        EXPECT_TRUE(window_->control(id)->isEnabled()) << id;
}

TEST_F(MainWindowTest, DraggingTheBackgroundMovesTheWindow) {
    window_->ApplyLayout({0, "01"}, {});
    window_->show();
    const QPoint start = window_->pos();
    const QPoint empty(60, 500); // below the left column, left of the input box
    // The press must land on the window itself, not a child, for the drag to start.
    ASSERT_EQ(window_->childAt(empty), nullptr);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, empty);
    // Built by hand with button NoButton and buttons LeftButton, as a real move reports the held
    // button; the window moves by the same (40, 25).
    QMouseEvent move(QEvent::MouseMove, QPointF(empty + QPoint(40, 25)),
                     QPointF(window_->mapToGlobal(empty) + QPoint(40, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &move);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, empty + QPoint(40, 25));
    EXPECT_EQ(window_->pos(), start + QPoint(40, 25));

    // The caption lets the press through to the window.
    EXPECT_TRUE(window_->roomCaption()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(MainWindowTest, TheGripInsideTheRoundedCornerResizesButNeverBelowTheTemplate) {
    window_->ApplyLayout({0, "01"}, {});
    window_->show();
    // The grip is recomputed from the current size on each call, so the second drag starts at the
    // corner of the 850 x 580 window.
    const auto drag = [&](QPoint by) {
        // Inside the rounded outline, where the three diagonals are drawn.
        const QPoint grip(window_->width() - 12, window_->height() - 12);
        EXPECT_TRUE(window_->mask().contains(grip));
        EXPECT_EQ(window_->childAt(grip), nullptr);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + by),
                         QPointF(window_->mapToGlobal(grip) + by), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &move);
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, grip + by);
    };
    drag(QPoint(60, 30));
    // Dragging by (60, 30) grows 790 x 550 to 850 x 580.
    EXPECT_EQ(window_->size(), QSize(850, 580));
    drag(QPoint(-400, -400));
    // Dragging by (-400, -400) would give 450 x 180, but the minimum size holds it at 790 x 550.
    EXPECT_EQ(window_->size(), QSize(790, 550));
}

// The window made 310 x 210 pixels larger than designed: 1100 x 760.
TEST_F(MainWindowTest, ControlsFollowTheEdgesTheyWereDesignedNear) {
    const struct {
        Control id;
        QRect designed;
        // With a growth of (310, 210): the chat display becomes 410 + 310 = 720 by 440 + 210 =
        // 650, the roster moves to 616 + 310 = 926, and the input box drops to 498 + 210 = 708.
        QRect grown;
    } cases[] = {
        // Grow with the window.
        {kChatDisplay, {204, 28, 410, 440}, {204, 28, 720, 650}},
        {kRoomCaption, {224, 8, 388, 16}, {224, 8, 698, 16}},
        // Keeps its width and distance to the right edge, grows downwards.
        {kRoster, {616, 30, 164, 438}, {926, 30, 164, 648}},
        // The input box follows the bottom and grows to the right.
        {kChatInput, {120, 498, 398, 42}, {120, 708, 708, 42}},
        // The buttons right of the input box keep their distances to the right and bottom edges.
        {kSendButton, {524, 506, 60, 28}, {834, 716, 60, 28}},
        {kBoardHideButton, {720, 506, 60, 28}, {1030, 716, 60, 28}},
        {kWhisperBox, {386, 470, 68, 20}, {696, 680, 68, 20}},
        // Title buttons stay in the top-right corner.
        {kCloseButton, {748, 6, 24, 20}, {1058, 6, 24, 20}},
        // The video column stays where it was, its lower controls follow the bottom edge.
        {kRemoteVideoFrame, {14, 30, 185, 153}, {14, 30, 185, 153}},
        {kLocalVideoLabel, {70, 372, 72, 18}, {70, 372, 72, 18}},
        {kMuteBox, {20, 390, 60, 20}, {20, 600, 60, 20}},
        {kTransferProgress, {14, 450, 184, 12}, {14, 660, 184, 12}},
    };
    window_->ApplyLayout({0, "01"}, {});
    window_->show();
    for (const auto& c : cases)
        EXPECT_EQ(window_->control(c.id)->geometry(), c.designed) << c.id;
    // The local video frame is not in the table, so it is recorded at the designed size and
    // compared after growing.
    const QRect localFrame = window_->localVideo()->geometry();

    window_->resize(1100, 760);
    for (const auto& c : cases)
        EXPECT_EQ(window_->control(c.id)->geometry(), c.grown) << c.id;
    EXPECT_EQ(window_->localVideo()->geometry(), localFrame);
    // The drop-down follows the bottom edge, from y 468 to 468 + 210 = 678.
    EXPECT_EQ(window_->control(kTargetList)->pos(), QPoint(120, 678));

    // Smaller than designed is refused; back at the designed size every control is home again.
    window_->resize(600, 400);
    // Anything smaller than the minimum size is clamped to 790 x 550.
    EXPECT_EQ(window_->size(), QSize(790, 550));
    for (const auto& c : cases)
        EXPECT_EQ(window_->control(c.id)->geometry(), c.designed) << c.id;
}

// Each button is 24 wide with a 3-pixel gap, so the lefts step by 27: 640, 667, 694, 721, 748.
TEST_F(MainWindowTest, TitleButtonsAreARowOfEvenButtonsEndingAtTheDesignedCloseButton) {
    const struct {
        Control id;
        QRect place;
    } cases[] = {
        {kSettingsButton, {640, 6, 24, 20}}, {kHelpButton, {667, 6, 24, 20}},
        {kAboutButton, {694, 6, 24, 20}},    {kMinimiseButton, {721, 6, 24, 20}},
        {kCloseButton, {748, 6, 24, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_->control(c.id)->geometry(), c.place) << c.id;
    // Clear of the room caption on their left.
    EXPECT_LT(window_->roomCaption()->geometry().right(), cases[0].place.left());
}

// A skin whose every pixel differs from its neighbours, so any scaling shows.
QImage PatternSkin() {
    // Red is x mod 256 and green is y mod 256, so neighbours differ by one step; blue marks the
    // 256-pixel block, at most 3 * 60 + 2 * 20 = 220.
    QImage skin(790, 550, QImage::Format_RGB888);
    for (int y = 0; y < skin.height(); ++y)
        for (int x = 0; x < skin.width(); ++x)
            skin.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 60 + (y / 256) * 20));
    return skin;
}

TEST_F(MainWindowTest, TheSkinKeepsItsCornersUnscaledWhenTheWindowGrows) {
    const QImage skin = PatternSkin();
    ASSERT_TRUE(skin.save(
        QString::fromStdString((folder_.root() / "images" / "face" / "09.bmp").string()), "BMP"));
    window_->ApplySkin(true, "09");
    const auto background = [this](QSize size) {
        window_->resize(size);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::black); // outside the rounded outline nothing is drawn
        // Only the window background is drawn, so controls cannot cover the pattern being
        // compared.
        window_->render(&image, {}, {}, QWidget::DrawWindowBackground); // no controls
        return image;
    };
    const QImage designed = background({790, 550});
    const QImage grown = background({1100, 760});
    // At the designed size the skin is drawn as it is.
    for (const QPoint at : {QPoint(100, 100), QPoint(400, 300), QPoint(700, 500)})
        EXPECT_EQ(designed.pixel(at), skin.pixel(at)) << at.x() << "," << at.y();
    // Corners: 220 x 50 top left, 30 x 50 top right, 220 x 100 bottom left, 30 x 100 bottom
    // right, each the same at both sizes.
    const QSize growth(310, 210);
    const QRect corners[] = {
        {0, 0, 220, 50}, {760, 0, 30, 50}, {0, 450, 220, 100}, {760, 450, 30, 100}};
    for (const QRect& corner : corners) {
        // Right-hand and lower corners move with the growth: the bottom-right corner at (760, 450)
        // is expected at (1070, 660).
        const QPoint shift((corner.left() > 0 ? growth.width() : 0),
                           (corner.top() > 0 ? growth.height() : 0));
        // Equality of whole copies shows the corners are drawn pixel for pixel, not resampled.
        EXPECT_EQ(grown.copy(corner.translated(shift)), designed.copy(corner))
            << corner.x() << "," << corner.y();
    }
    // The middle is stretched, not repeated or left empty: the last column of the grown middle
    // shows the skin's last middle column.
    EXPECT_NEAR(QColor(grown.pixel(1069, 300)).red(), QColor(skin.pixel(759, 300)).red(), 2);
}

TEST_F(MainWindowTest, HelpOpensFromF1AndTheHelpButton) {
    testing::WriteFile(HelpPagePath(folder_.root()), "<html></html>");
    UrlRecorder browser({QStringLiteral("file")});
    window_->show();
    window_->activateWindow();
    // The window must be active for the F1 key click to reach the chat input.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_->chatInput(), Qt::Key_F1);
    // F1 and the Help button each open the page once, so the recorder expects the same URL twice.
    window_->button(kHelpButton)->click();
    const QUrl page =
        QUrl::fromLocalFile(QString::fromStdString(HelpPagePath(folder_.root()).string()));
    EXPECT_EQ(browser.opened, (QList<QUrl>{page, page}));
}

// A desktop where nothing opens files: its handler names no method, so opening fails.
class NoBrowser : public QObject {
public:
    // The handler names a method that does not exist, so the desktop has nothing to call and
    // opening fails.
    NoBrowser() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "NoSuchSlot"); }
    ~NoBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
};

TEST_F(MainWindowTest, HelpThatCannotBeShownSaysWhereThePageIs) {
    const QString page = QString::fromStdString(HelpPagePath(folder_.root()).string());
    const struct {
        bool pageExists;
        QMessageBox::Icon icon;
        const char* says;
    } cases[] = {
        {false, QMessageBox::Warning, "找不到帮助页面："},
        {true, QMessageBox::Information, "没有能打开帮助页面的浏览器。帮助页面在："},
    };
    // The case without a page runs first; the second case writes the page, so reversing them would
    // leave it present for both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        if (c.pageExists)
            testing::WriteFile(HelpPagePath(folder_.root()), "<html></html>");
        // Created per case, so the failing handler is in place only while the Help button is
        // clicked.
        NoBrowser desktop;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Registered before the click, because the message box is modal and the click returns only
        // after it is accepted.
        testing::OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            icon = box->icon();
            box->accept();
        });
        window_->button(kHelpButton)->click();
        // The box shows its message, a newline and then the page path.
        EXPECT_EQ(text, QString::fromUtf8(c.says) + QLatin1Char('\n') + page);
        EXPECT_EQ(icon, c.icon);
    }
}

TEST_F(MainWindowTest, AboutBoxShowsVersionLicenceAndTheHelpPage) {
    testing::WriteFile(HelpPagePath(folder_.root()), "<html></html>");
    const QString pagePath = QString::fromStdString(HelpPagePath(folder_.root()).string());
    UrlRecorder browser({QStringLiteral("file")});
    window_->show();
    window_->button(kAboutButton)->click();
    // The About dialog is looked up among the window's children after the click, since the test
    // holds no reference to it.
    auto* about = window_->findChild<AboutDialog*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->versionLabel()->text().contains(QRegularExpression("^版本 \\d+\\.\\d+")))
        << about->versionLabel()->text().toStdString();
    EXPECT_TRUE(about->licenceLabel()->text().contains(QStringLiteral("GPL-3.0-or-later")));
    EXPECT_TRUE(about->licenceLabel()->text().contains(QStringLiteral("LGPL")));
    EXPECT_TRUE(about->helpPageLabel()->text().endsWith(pagePath));
    EXPECT_EQ(about->helpButton()->toolTip(), pagePath);
    EXPECT_EQ(about->closeButton()->toolTip(), QStringLiteral("关闭"));
    // The dialog's help button opens the same file URL, here caught by the recorder.
    about->helpButton()->click();
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl::fromLocalFile(pagePath)});
    about->closeButton()->click();
    EXPECT_FALSE(about->isVisible());
}

TEST_F(MainWindowTest, MinimiseAndCloseButtons) {
    window_->show();
    window_->button(kMinimiseButton)->click();
    EXPECT_TRUE(window_->windowState().testFlag(Qt::WindowMinimized));
    // Restored so the close check runs on a visible, normal window.
    window_->showNormal();

    QSignalSpy closing(window_.get(), &MainWindow::closing);
    window_->button(kCloseButton)->click();
    // Close emits closing exactly once and hides the window.
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, HistoryMenuOffersPreviousAndNextLine) {
    QSignalSpy previous(window_.get(), &MainWindow::previousTextRequested);
    QSignalSpy next(window_.get(), &MainWindow::nextTextRequested);
    // findChild returns the first QMenu, so this relies on the history menu being the window's
    // only menu.
    auto* menu = window_->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("上一句"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("下一句"));
    // Triggering only the second entry must emit the next-line signal and not the previous-line
    // one.
    entries[1]->trigger();
    EXPECT_EQ(previous.count(), 0);
    EXPECT_EQ(next.count(), 1);
}

TEST_F(MainWindowTest, TitleCarriesTheOwnDisplayNameAndNamesTheProgramOnce) {
    // Before any name is set, the title ends in the separator with nothing after it.
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Kestrel 视频会话-"));
    window_->SetOwnDisplayName(QStringLiteral("阿明"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Kestrel 视频会话-阿明"));
    // Window systems add " — " and the application's display name to titles that do not end in
    // it; with the program as it starts, the name still reads once.
    SetProgramIdentity();
    // Mimics a window system that appends " — " and the display name; the program name must still
    // appear exactly once.
    const QString shown =
        window_->windowTitle() + QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
    EXPECT_EQ(shown.count(QStringLiteral("Kestrel 视频会话")), 1) << shown.toStdString();
}

TEST(ChatViewTest, AppendsPlainTextInTheGivenColour) {
    ChatView view;
    // Text is appended as plain text, so the markup and the entity stay literal and nothing
    // becomes bold.
    view.Append(QStringLiteral("<b>张三</b>"), QColor(0, 0, 255));
    view.Append(QStringLiteral(" &amp; hi\r\n"), QColor(255, 0, 0));
    view.Append(QStringLiteral("next"), QColor(0, 0, 0));
    // The CR LF ends the line without leaving a carriage return, and the next Append starts a new
    // block.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("<b>张三</b> &amp; hi\nnext"));
    const QTextBlock first = view.document()->firstBlock();
    std::vector<std::pair<QString, QColor>> runs;
    for (auto it = first.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        runs.emplace_back(fragment.text(), fragment.charFormat().foreground().color());
        EXPECT_NE(fragment.charFormat().fontWeight(), QFont::Bold);
    }
    // Each Append keeps its own colour, so the first line splits into exactly two fragments.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(QStringLiteral("<b>张三</b>"), QColor(0, 0, 255)));
    EXPECT_EQ(runs[1], std::make_pair(QStringLiteral(" &amp; hi"), QColor(255, 0, 0)));
    EXPECT_EQ(first.next().text(), QStringLiteral("next"));
}

} // namespace
} // namespace kestrel

#include "main_window_test.moc"
