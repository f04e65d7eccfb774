// Replacing room pictures from the whiteboard window: the picture buttons' menu, a BMP file, and
// a screenshot chosen in the region-capture dialog over a known picture of the screen.
#include "engine/files/file_sharing.h"
#include "gui/whiteboard/screen_capture_dialog.h"
#include "gui/whiteboard/update_picture_dialog.h"
#include "platform/data_root.h"
#include "platform/files/screen_grab.h"
#include "tests/gui/whiteboard/board_fixture.h"
#include "tests/support/file_ports.h"
#include "tests/support/modal.h"
#include "tests/support/wait.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Pixel (x, y) of the screen has red x and green y, so any copied pixel tells where it came from.
QImage PatternScreen(QSize size) {
    // RGB32 stores each qRgb value as set, so a read-back pixel equals what was written; qRgb
    // keeps only the low eight bits of each channel, so on screens wider or taller than 256 the
    // colours repeat, and the tests read only pixels below 256.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, 128));
    return image;
}

// Stands in for the desktop's screen grab: each call is counted, and only the Grabbed outcome
// carries a picture, always the 200 x 150 pattern whatever the real screen is.
class PatternScreenGrab : public files::ScreenGrabPort {
public:
    files::ScreenGrab GrabScreen() override {
        ++grabs;
        // Unavailable or Cancelled come back with an empty image, which the tests use to check
        // that no capture dialog follows.
        if (outcome != files::ScreenGrab::Outcome::Grabbed)
            return {outcome, {}};
        return {outcome, PatternScreen({200, 150})};
    }
    // Tests wait on this count to know the grab has happened, since the dialog runs it after the
    // button click returns.
    int grabs = 0;
    files::ScreenGrab::Outcome outcome = files::ScreenGrab::Outcome::Grabbed;
};

// A full left click at one point: press then release, with no move in between.
void ClickOn(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void DoubleClickOn(QWidget* widget, QPoint at) {
    // As the window system delivers it: the second press arrives as the double-click.
    ClickOn(widget, at);
    // The double-click event comes after a complete click and is sent straight to the widget; no
    // release follows it.
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A region case in screen points; `region` is empty when the outline leaves no pixel inside it.
struct RegionCase {
    QPoint anchor;
    QPoint farCorner;
    std::optional<QRect> region;
};

// On a 100 x 100 screen; inside the outline is one pixel in from each corner, two narrower.
const RegionCase kRegions[] = {
    {{10, 20}, {50, 60}, QRect(11, 21, 38, 38)},
    {{50, 60}, {10, 20}, QRect(11, 21, 38, 38)}, // dragged up and left
    {{-5, -8}, {20, 30}, QRect(1, 1, 18, 28)},   // anchor raised to 0
    {{90, 95}, {150, 130}, QRect(91, 96, 8, 3)}, // far corner lowered to the screen's size
    {{10, 10}, {13, 40}, QRect(11, 11, 1, 28)},  // one pixel wide
    {{10, 10}, {12, 40}, std::nullopt},          // nothing inside the outline
    {{10, 10}, {40, 12}, std::nullopt},
    {{30, 30}, {30, 30}, std::nullopt},
};

// Width inside is the outline's span less two, after clamping to the screen: (10, 20) to (50, 60)
// gives 50 - 10 - 2 = 38 from x 11; (-5, -8) is raised to (0, 0), so 20 - 0 - 2 = 18 from x 1;
// (150, 130) is lowered to (100, 100), so 100 - 90 - 2 = 8; (13, 40) leaves 1 and (12, 40) leaves
// 0, which gives no region.
TEST(CaptureRegionTest, TheSelectionTakesWhatLiesInsideItsOutline) {
    for (const RegionCase& c : kRegions)
        EXPECT_EQ(CaptureRegion(c.anchor, c.farCorner, {100, 100}), c.region)
            << c.anchor.x() << "," << c.anchor.y() << " to " << c.farCorner.x() << ","
            << c.farCorner.y();
}

// The first click anchors the outline and a buttonless move stretches it; the second click accepts
// the dialog.
TEST(ScreenCaptureDialogTest, TwoClicksCopyThatPartOfTheScreen) {
    const QImage screen = PatternScreen({200, 150});
    ScreenCaptureDialog dialog(screen);
    EXPECT_EQ(dialog.geometry(), QRect(0, 0, 200, 150));
    EXPECT_EQ(dialog.cursor().shape(), Qt::CrossCursor);
    dialog.show();
    ClickOn(&dialog, {30, 40});
    QTest::mouseMove(&dialog, {60, 50});
    // The selection's bottom-right is one pixel short of the cursor at (60, 50), as QRect's
    // two-point form counts both ends.
    EXPECT_EQ(dialog.selection(), QRect(QPoint(30, 40), QPoint(59, 49)));
    ClickOn(&dialog, {70, 90});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Outline (30, 40) to (70, 90) leaves 70 - 30 - 2 = 38 by 90 - 40 - 2 = 48 inside, starting at
    // (31, 41); the pattern's red and green give the source pixel, so the far pixel is (31 + 37,
    // 41 + 47) = (68, 88).
    ASSERT_EQ(dialog.screenshot().size(), QSize(38, 48));
    EXPECT_EQ(dialog.screenshot().pixel(0, 0), qRgb(31, 41, 128));
    EXPECT_EQ(dialog.screenshot().pixel(37, 47), qRgb(68, 88, 128));
}

// As every screenshot tool: press, drag and release takes the region at once.
TEST(ScreenCaptureDialogTest, PressDragReleaseCopiesThatPartOfTheScreen) {
    const QImage screen = PatternScreen({200, 150});
    ScreenCaptureDialog dialog(screen);
    dialog.show();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, {30, 40});
    // The move carries the held left button, so this is a drag from the press rather than a hover
    // between two clicks.
    QMouseEvent drag(QEvent::MouseMove, QPointF(60, 50), dialog.mapToGlobal(QPointF(60, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drag);
    EXPECT_EQ(dialog.selection(), QRect(QPoint(30, 40), QPoint(59, 49)));
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "still choosing while the button is held";
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, {70, 90});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(dialog.screenshot().size(), QSize(38, 48));
    EXPECT_EQ(dialog.screenshot().pixel(0, 0), qRgb(31, 41, 128));
    EXPECT_EQ(dialog.screenshot().pixel(37, 47), qRgb(68, 88, 128));
}

// A screen grabbed at twice its size in points (a scaled display): the selection is made in
// points and the screenshot takes every pixel inside it.
TEST(ScreenCaptureDialogTest, OnAScaledScreenTheScreenshotKeepsEveryPixel) {
    QImage screen = PatternScreen({400, 300});
    // A device pixel ratio of 2 makes the 400 x 300 image cover 200 x 150 points, the dialog's
    // size.
    screen.setDevicePixelRatio(2);
    ScreenCaptureDialog dialog(screen);
    EXPECT_EQ(dialog.geometry(), QRect(0, 0, 200, 150));
    dialog.show();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, {10, 20});
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, {50, 60});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Points (11, 21)-(48, 58) inside the outline are pixels (22, 42)-(97, 117).
    ASSERT_EQ(dialog.screenshot().size(), QSize(76, 76));
    // The screenshot comes out at ratio 1, so its size counts real pixels, not points.
    EXPECT_EQ(dialog.screenshot().devicePixelRatio(), 1.0);
    EXPECT_EQ(dialog.screenshot().pixel(0, 0), qRgb(22, 42, 128));
    EXPECT_EQ(dialog.screenshot().pixel(75, 75), qRgb(97, 117, 128));
}

TEST(ScreenCaptureDialogTest, AOneLineHintSaysWhatToDoAndThatEscCancels) {
    // A plain white screen, so any dark pixel in the grab can only come from the hint's box.
    QImage screen(640, 300, QImage::Format_RGB32);
    screen.fill(Qt::white);
    ScreenCaptureDialog dialog(screen);
    dialog.show();
    EXPECT_TRUE(ScreenCaptureDialog::hint().contains(QStringLiteral("Esc")));
    EXPECT_FALSE(ScreenCaptureDialog::hint().contains(u'\n'));
    const QRect hint = dialog.hintRect();
    EXPECT_TRUE(dialog.rect().contains(hint));
    EXPECT_LT(hint.height(), 3 * dialog.fontMetrics().height()) << "one line";
    // Painted over the screen: the hint's box is dark where the screen is not.
    const QImage shown = dialog.grab().toImage();
    // A point a little inside the box's top-left corner.
    const QPoint corner = hint.topLeft() + QPoint(10, 3);
    EXPECT_LT(qGray(shown.pixel(corner)), 100);

    // A selection over the hint sends it to the bottom.
    ClickOn(&dialog, {hint.left() - 5, 0});
    QTest::mouseMove(&dialog, {hint.right() + 5, hint.bottom() + 5});
    EXPECT_GT(dialog.hintRect().top(), dialog.height() / 2);

    // Escape rejects and leaves no screenshot, even with a selection in progress.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.screenshot().isNull());
}

// Each block builds its own dialog, so the second case starts with no anchor left over from the
// first.
TEST(ScreenCaptureDialogTest, ADoubleClickOrAnEmptySelectionGivesNoScreenshot) {
    const QImage screen = PatternScreen({200, 150});
    {
        ScreenCaptureDialog dialog(screen);
        dialog.show();
        ClickOn(&dialog, {30, 40});
        DoubleClickOn(&dialog, {120, 100});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.screenshot().isNull());
    }
    {
        ScreenCaptureDialog dialog(screen);
        dialog.show();
        ClickOn(&dialog, {30, 40});
        // Outline width 32 - 30 - 2 = 0, so nothing is inside and the dialog rejects.
        ClickOn(&dialog, {32, 90}); // no width left inside the outline
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.screenshot().isNull());
    }
}

// Adds file sharing, desktop-tool fakes and a main window to the board fixture, and catches the
// dialog that a picture-menu choice opens.
class PictureUpdateTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // Opening the window asked for the picture list; only what follows matters here.
        link.sent.clear();
        link.commands.clear();
        // Level 50 passes the management check that the screenshot test shows refusing 101.
        state.ownLevel = 50;
        files().SetDataRoot(folder.root());
        // The fake file chooser records each filter it is asked with and returns `chosen`, which
        // is an empty path until a test sets it.
        tools.chooseFile = [this](QWidget*, const QString& filter) {
            filters.push_back(filter);
            return chosen;
        };
        tools.screen = &screen;
        // QPointer becomes null once the dialog is deleted, which is how tests see that it closed.
        QObject::connect(window.get(), &WhiteboardWindow::pictureUpdateRequested,
                         [this](int number, bool fromScreenshot) {
                             dialog = UpdateRoomPicture(files(), number, fromScreenshot, tools,
                                                        {window.get(), &mainWindow}, window.get());
                         });
        mainWindow.show();
    }
    // Deleting a null pointer does nothing, so tests that never open a dialog or see it closed
    // tear down normally.
    void TearDown() override { delete dialog; }

    FileSharing& files() { return room.files(); }

    // The captions of the menu a right-click on picture button `number` opens; empty for none.
    QStringList RightClickPicture(int number) {
        // The context-menu event goes straight to the button's centre; the menu's captions are
        // read only if it showed, and it is closed so the next call starts afresh.
        PictureButton* button = window->pictureButton(number);
        const QPoint at = button->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &event);
        QStringList captions;
        if (window->pictureMenu()->isVisible())
            for (const QAction* action : window->pictureMenu()->actions())
                captions << action->text();
        window->pictureMenu()->close();
        return captions;
    }
    // Entry 0 is updating from a file, entry 1 from a screenshot, as the captions in the menu test
    // show.
    void Choose(int number, int entry) {
        ASSERT_FALSE(RightClickPicture(number).isEmpty());
        window->pictureMenu()->actions()[entry]->trigger();
    }
    // The colour in the middle of picture button `number`.
    QRgb ButtonCentre(int number) const {
        // RGB32 so the middle pixel compares exactly with the qRgb constants.
        const QImage image = window->pictureButton(number)->picture().toImage().convertToFormat(
            QImage::Format_RGB32);
        return image.pixel(image.width() / 2, image.height() / 2);
    }
    // The server's file ports listen from now on; the whiteboard channel is already connected.
    void ListenForUploads() {
        // `state.portOffset` is swapped for the offset the file ports got, so only the upload that
        // follows uses them.
        const std::optional<int> offset = ListenOnFilePorts(uploadPort, downloadPort, kBoardRoom);
        ASSERT_TRUE(offset) << "no free pair of ports";
        state.portOffset = *offset;
    }
    // The server takes the announced upload; true once it went out whole.
    bool UploadAccepted() {
        bool sent = false;
        bool finished = false;
        const QMetaObject::Connection watch =
            QObject::connect(&files(), &FileSharing::uploadFinished, [&](bool ok) {
                sent = ok;
                finished = true;
            });
        // Command '6' with no text is fed in as the server's acceptance, which starts the
        // announced upload.
        room.RecordReceived(Command('6', ""));
        const bool ended = WaitUntil([&] { return finished; });
        // The lambda holds references to `sent` and `finished`; without disconnecting, a later
        // signal would write to locals already gone.
        QObject::disconnect(watch);
        return ended && sent;
    }

    DesktopTools tools;
    PatternScreenGrab screen;
    QWidget mainWindow;
    fs::path chosen;
    std::vector<QString> filters;
    QPointer<UpdatePictureDialog> dialog;
    UploadPort uploadPort;
    DownloadPort downloadPort;
};

TEST_F(PictureUpdateTest, ThePictureMenuIsOfferedOnThePlainBoardOnly) {
    // Picture 7 has no file in the room folder, yet the menu is still offered on the plain board.
    EXPECT_EQ(RightClickPicture(7),
              (QStringList{QStringLiteral("更新图片"), QStringLiteral("更新图片(屏幕截图)")}));
    peer.Send(BoardRecord(board::kStartChess));
    ASSERT_TRUE(WaitUntil([&] { return board().IsChess(); }));
    EXPECT_TRUE(RightClickPicture(7).isEmpty());
}

TEST_F(PictureUpdateTest, APictureFromAFileNeedsTheRightAndABmpFile) {
    chosen = folder.root() / "new picture.bmp";
    WritePicture(chosen, kBlue, {8, 8});
    Choose(7, 0);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"没白板操作权"});
    EXPECT_TRUE(filters.empty()) << "no file dialog without the right";

    GrantRight();
    prompt.messages.clear();
    // The answer says yes to the confirmation shown once a file is chosen.
    prompt.answers = {true};
    Choose(7, 0);
    EXPECT_EQ(filters, std::vector<QString>{QStringLiteral("BMP图片 (*.bmp)")});
    EXPECT_TRUE(prompt.messages.empty());
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    EXPECT_EQ(link.sent[0].from, "7");
    // The chosen picture is packed into a zip named after the picture number in the data root,
    // ready to upload.
    EXPECT_TRUE(fs::exists(folder.root() / "7.zip"));
}

TEST_F(PictureUpdateTest, AScreenshotIsChosenPreviewedAndSentAsTheNewPicture) {
    // Level is asked first here, then the right.
    state.ownLevel = 101;
    Choose(5, 1);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"只有具有管理级别才能更新图片。"});
    // No dialog is made when a check fails, so the QPointer stays null.
    EXPECT_EQ(dialog, nullptr);
    state.ownLevel = 50;
    prompt.messages.clear();
    Choose(5, 1);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"没白板操作权"});
    EXPECT_EQ(dialog, nullptr);

    GrantRight();
    Choose(5, 1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("更新图片(屏幕截图)"));
    EXPECT_EQ(dialog->screenshotButton()->text(), QStringLiteral("屏幕截图"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("确定更新图片"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("取 消"));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    bool windowsWereHidden = false;
    // Runs when the capture dialog opens: it notes whether all three windows were hidden at that
    // moment, then clicks out (10, 20) to (50, 60) on the pattern screen.
    testing::OnNextModal([&](QWidget* modal) {
        windowsWereHidden = !window->isVisible() && !mainWindow.isVisible() && !dialog->isVisible();
        ClickOn(modal, {10, 20});
        ClickOn(modal, {50, 60});
    });
    dialog->screenshotButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return dialog->confirmButton()->isEnabled(); }));
    EXPECT_TRUE(windowsWereHidden);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());

    const QImage preview = dialog->preview()->pixmap().toImage();
    // Inside that outline: 38 x 38 starting at pattern pixel (11, 21).
    ASSERT_EQ(preview.size(), QSize(38, 38));
    EXPECT_EQ(preview.pixel(0, 0), qRgb(11, 21, 128));
    const fs::path saved = dialog->screenshotFile();
    EXPECT_TRUE(fs::equivalent(saved.parent_path(), TempFilesFolder(folder.root())));
    EXPECT_EQ(QImage(QString::fromStdString(saved.string())).size(), QSize(38, 38));

    // Yes to the confirmation before the picture is sent.
    prompt.answers = {true};
    dialog->confirmButton()->click();
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    EXPECT_EQ(link.sent[0].from, "5");
    EXPECT_TRUE(WaitUntil([&] { return dialog == nullptr; })) << "closed and deleted";

    // The server offers the new picture to the others only; the sender's button shows it once
    // it went out.
    ASSERT_TRUE(window->pictureButton(5)->picture().isNull()) << "the room had no picture 5";
    ListenForUploads();
    ASSERT_TRUE(UploadAccepted());
    // The button shows the 38 x 38 screenshot of (11, 21)-(48, 58) scaled to its size.
    const QRgb centre = ButtonCentre(5);
    EXPECT_EQ(qBlue(centre), 128);
    // The centre of the 38 x 38 shot is near pattern pixel (11 + 19, 21 + 19) = (30, 40); scaling
    // to the button's size can blend neighbours, hence the margin of 2.
    EXPECT_NEAR(qRed(centre), 30, 2);
    EXPECT_NEAR(qGreen(centre), 40, 2);
}

TEST_F(PictureUpdateTest, ACancelledCaptureLeavesNothingToSend) {
    GrantRight();
    Choose(5, 1);
    ASSERT_NE(dialog, nullptr);
    // A double-click in the capture dialog rejects it, so no screenshot reaches the preview.
    testing::OnNextModal([](QWidget* modal) { DoubleClickOn(modal, {40, 40}); });
    dialog->screenshotButton()->click();
    // Waiting on both the grab count and the dialog reappearing shows the capture round has
    // finished.
    ASSERT_TRUE(WaitUntil([&] { return screen.grabs == 1 && dialog->isVisible(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_TRUE(dialog->preview()->pixmap().isNull());
    dialog->cancelButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return dialog == nullptr; }));
    EXPECT_TRUE(link.sent.empty());
}

// Where the desktop gives no screenshot the user is told so; where the user refused it, not.
TEST_F(PictureUpdateTest, ADesktopWithoutScreenshotsSaysSo) {
    GrantRight();
    // Both outcomes grab nothing; only Unavailable should show a message.
    for (const auto outcome :
         {files::ScreenGrab::Outcome::Unavailable, files::ScreenGrab::Outcome::Cancelled}) {
        screen.outcome = outcome;
        Choose(5, 1);
        ASSERT_NE(dialog, nullptr);
        QString said;
        if (outcome == files::ScreenGrab::Outcome::Unavailable)
            testing::OnNextModal(
                [&](QWidget* modal) {
                    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                        said = box->text();
                        box->accept();
                    }
                },
                dialog.data());
        // Snapshot of the count so the wait sees this round's grab and not an earlier one.
        const int grabs = screen.grabs;
        dialog->screenshotButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return screen.grabs == grabs + 1 && dialog->isVisible(); }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(dialog->confirmButton()->isEnabled());
        if (outcome == files::ScreenGrab::Outcome::Unavailable) {
            ASSERT_TRUE(WaitUntil([&] { return !said.isEmpty(); }));
            EXPECT_TRUE(said.contains(QStringLiteral("xdg-desktop-portal"))) << said.toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty());
        }
        dialog->cancelButton()->click();
        // Waiting for deletion before the next round lets `Choose` open a new dialog rather than
        // find the old one.
        ASSERT_TRUE(WaitUntil([&] { return dialog == nullptr; }));
    }
}

TEST_F(PictureUpdateTest, AReceivedPictureIsShownOnItsButton) {
    ASSERT_EQ(ButtonCentre(2), kRoomPictures[1].colour);
    // Overwrites picture 2 in the room folder; the button keeps its old picture until told.
    WritePicture(folder.root() / "images" / "03" / "2.bmp", kBlue, {20, 20});
    // Reloads button 2 only; button 1 keeps its colour.
    board().RoomPictureReplaced(2);
    EXPECT_EQ(ButtonCentre(2), kBlue);
    EXPECT_EQ(ButtonCentre(1), kRoomPictures[0].colour);
}

TEST_F(PictureUpdateTest, TheSenderSeesItsNewPictureOnItsButtonAndBoardAtOnce) {
    ListenForUploads();
    GrantRight();
    ClickTool(1031); // picture 2, 40 x 30
    // The 40 x 30 picture placed at (60, 60) covers (80, 75), its middle.
    Click({60, 60});
    const QPoint inside(80, 75);
    ASSERT_EQ(At(Shot(), inside), kRoomPictures[1].colour);

    chosen = folder.root() / "blue.bmp";
    WritePicture(chosen, kBlue, {8, 8});
    prompt.answers = {true};
    Choose(2, 0);
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    EXPECT_EQ(ButtonCentre(2), kRoomPictures[1].colour) << "nothing changes before it went out";
    // The board and button change only once the upload has gone out whole, then both show blue at
    // once.
    ASSERT_TRUE(UploadAccepted());
    EXPECT_EQ(ButtonCentre(2), kBlue);
    EXPECT_EQ(At(Shot(), inside), kBlue);
    EXPECT_EQ(ButtonCentre(1), kRoomPictures[0].colour);
    EXPECT_TRUE(prompt.messages.empty());
}

} // namespace
} // namespace kestrel::test
