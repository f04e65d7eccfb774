// The whiteboard window around the drawing view: its buttons, the picture buttons, the "白板"
// menu, the right, closing, and the chat lines of its text view.
#include "gui/whiteboard/board_text_widget.h"
#include "gui/widgets/picture_button.h"
#include "protocol/core/config_file.h"
#include "tests/gui/whiteboard/board_fixture.h"

#include <QMenu>
#include <QScreen>

namespace kestrel::test {
namespace {

using W = WhiteboardWindow;

// One row per window button: its id, the tooltip it must show character for character, and the
// tool a click should arm; kNone marks the command buttons, which the tool test skips.
struct ButtonCase {
    int id;
    const char* toolTip;
    int tool; // the tool it arms, or kNone
};

// Drawing tools come first and command buttons after, so the tool loops below run over text,
// circle, rectangle and line in that order and leave the line tool armed last.
const ButtonCase kButtons[] = {
    {W::kTextTool, " 写字", board_tool::kText},
    {W::kCircleTool, "画圆", board_tool::kCircle},
    {W::kRectangleTool, "画方", board_tool::kRectangle},
    {W::kLineTool, "画线", board_tool::kLine},
    {W::kRequestRight, "操作白板", board_tool::kNone},
    {W::kGiveUpRight, "取消白板", board_tool::kNone},
    {W::kSendBoard, "发送白板信息", board_tool::kNone},
    {W::kMinimise, "最小化白板", board_tool::kNone},
    {W::kClose, "关闭白板", board_tool::kNone},
};

TEST_F(BoardTest, ButtonsShowTheirArtworkAndTooltipsInsideTheWindow) {
    EXPECT_EQ(window->size(), W::kSize);
    for (const ButtonCase& c : kButtons) {
        PictureButton* button = window->button(c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.toolTip)) << c.id;
        EXPECT_FALSE(button->picture().isNull()) << c.id;
        // Child geometry is in the window's own coordinates, so the window rectangle is taken at
        // the origin rather than from geometry().
        EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(button->geometry())) << c.id;
    }
}

// Without the right, a click must not arm the tool or leave its button pressed, and it must raise
// exactly one refusal prompt; messages are cleared each round so each click is judged on its own
// prompt.
TEST_F(BoardTest, ToolButtonsArmTheirToolOnlyForTheHolder) {
    for (const ButtonCase& c : kButtons) {
        if (c.tool == board_tool::kNone)
            continue;
        prompt.messages.clear();
        ClickTool(c.id);
        EXPECT_EQ(board().ArmedTool(), board_tool::kNone) << c.toolTip;
        EXPECT_FALSE(window->button(c.id)->isChecked()) << c.toolTip;
        EXPECT_EQ(prompt.messages, std::vector<std::string>{"没白板操作权"}) << c.toolTip;
    }
    // Once the right is granted, each click arms its tool, and the inner loop checks that the tool
    // buttons act as one exclusive group.
    GrantRight();
    for (const ButtonCase& c : kButtons) {
        if (c.tool == board_tool::kNone)
            continue;
        ClickTool(c.id);
        EXPECT_EQ(board().ArmedTool(), c.tool) << c.toolTip;
        // Only the armed tool looks pressed.
        for (const ButtonCase& other : kButtons) {
            if (other.tool != board_tool::kNone) {
                EXPECT_EQ(window->button(other.id)->isChecked(), other.id == c.id) << c.toolTip;
            }
        }
    }
    // Picture button ids start at kFirstPictureButton, so this id is picture button 20, and it
    // arms tool 20; arming it must also release the line tool, the last one armed above.
    ClickTool(W::kFirstPictureButton + 19);
    EXPECT_EQ(board().ArmedTool(), 20);
    EXPECT_TRUE(window->pictureButton(20)->isChecked());
    EXPECT_FALSE(window->button(W::kLineTool)->isChecked());
}

// Converting to RGB32 makes pixel() return a QRgb that compares directly with the expected colours
// whatever the pixmap's own format; for a 32 x 32 picture the sample is pixel (16, 16).
QRgb Centre(const PictureButton* button) {
    const QImage image = button->picture().toImage().convertToFormat(QImage::Format_RGB32);
    return image.pixel(image.width() / 2, image.height() / 2);
}

// The third room picture's file is absent, so its button shows no picture.
TEST_F(BoardTest, PictureButtonsShowThePicturesOfTheRoomOrOfChess) {
    EXPECT_EQ(Centre(window->pictureButton(1)), kRoomPictures[0].colour);
    EXPECT_EQ(Centre(window->pictureButton(2)), kRoomPictures[1].colour);
    EXPECT_TRUE(window->pictureButton(3)->picture().isNull()) << "no such file";

    // After the peer's chess record, the picture buttons switch to the chess set, which has no
    // second picture.
    CBaibanMsg chess = BoardRecord(board::kStartChess);
    peer.Send(chess);
    // The record arrives over the peer connection, so the event loop is spun until the board
    // reports chess or kWaitMs runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().IsChess(); }, kWaitMs));
    EXPECT_EQ(Centre(window->pictureButton(1)), kChessPictures[0].colour);
    EXPECT_TRUE(window->pictureButton(2)->picture().isNull());
}

// The actions are taken by index below: 1 starts chess and 2 lays out the opening.
TEST_F(BoardTest, TheBoardMenuStartsChessAndLaysOutTheOpening) {
    QStringList captions;
    for (const QAction* action : window->boardMenu()->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("白板操作"), QStringLiteral("中国象棋"),
                                     QStringLiteral("中国象棋开局")}));

    window->button(W::kMenuButton)->click();
    EXPECT_TRUE(window->boardMenu()->isVisible());
    // The popup is closed again so the actions below are triggered directly and not from inside an
    // open menu.
    window->boardMenu()->close();

    // Without the right the commands refuse.
    window->boardMenu()->actions()[1]->trigger();
    EXPECT_EQ(prompt.messages.back(), "没白板操作权");
    EXPECT_FALSE(board().IsChess());

    GrantRight();
    // Each command asks for confirmation; the two answers are used in the order the commands run.
    prompt.answers = {true, true}; // start chess, lay out the opening
    // Records already sent by the fixture are counted so only the two new ones are examined.
    const std::size_t before = peer.records.size();
    window->boardMenu()->actions()[1]->trigger();
    window->boardMenu()->actions()[2]->trigger();
    ASSERT_TRUE(peer.WaitForRecords(before + 2));
    EXPECT_EQ(peer.records[before].type, "zhongguoxiangqi");
    const CBaibanMsg& opening = peer.records[before + 1];
    EXPECT_EQ(opening.type, "KJzhongguoxiangqi");
    // The chariot of the top side in slot 1, at (4, 8) with its picture's own size.
    EXPECT_EQ(opening.records[1], (BoardSlot{1, 4, 8, 32, 32}));
    // The chariot drawn at (4, 8) and 32 pixels wide and tall covers x 4 to 35 and y 8 to 39, so
    // (20, 24) lies on it, while (200, 200) shows the bare chess board.
    const QImage shot = Shot();
    EXPECT_EQ(At(shot, {20, 24}), kChessPictures[0].colour);
    EXPECT_EQ(At(shot, {200, 200}), kChessBoardColour);
}

// Asking sends command 'b' over the link but presses the button only once the server's grant
// arrives; a second request while the right is held sends nothing.
TEST_F(BoardTest, TheRightIsAskedForAndGivenUpFromTheWindow) {
    ClickTool(W::kRequestRight);
    ASSERT_FALSE(link.commands.empty());
    EXPECT_EQ(link.commands.back(), 'b');
    EXPECT_FALSE(window->button(W::kRequestRight)->isChecked()) << "not until the server grants";

    GrantRight();
    EXPECT_TRUE(window->button(W::kRequestRight)->isChecked());
    const std::size_t sent = link.commands.size();
    ClickTool(W::kRequestRight);
    EXPECT_EQ(link.commands.size(), sent) << "holding it already";

    ClickTool(W::kGiveUpRight);
    EXPECT_EQ(link.commands.back(), 'c');
    EXPECT_FALSE(board().HoldsRight());
    EXPECT_FALSE(window->button(W::kRequestRight)->isChecked());
}

// Closing gives the right up with 'c', marks the board's window closed, sends a record of type "0"
// to the peer and then the peer's connection ends.
TEST_F(BoardTest, ClosingTheWindowGivesTheRightUpAndSaysGoodbye) {
    GrantRight();
    bool closed = false;
    QObject::connect(window.get(), &W::closed, [&] { closed = true; });
    const std::size_t before = peer.records.size();
    ClickTool(W::kClose);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(link.commands.back(), 'c');
    EXPECT_FALSE(board().WindowOpen());
    ASSERT_TRUE(peer.WaitForRecords(before + 1));
    EXPECT_EQ(peer.records.back().type, "0");
    EXPECT_TRUE(peer.WaitForPeerClosed());
}

// Each case gives the main window's frame, the place remembered from last time if any, and the
// top-left corner the board is expected at.
struct PlaceCase {
    const char* name;
    QRect mainFrame;
    std::optional<QPoint> remembered;
    QPoint place;
};

// A 600 x 500 whiteboard on a screen whose free area is (0, 20)-(1919, 1059).
const QRect kScreen(0, 20, 1920, 1040);
// With an 8-pixel gap: 100 + 700 + 8 = 808; 1200 - 8 - 600 = 592; with no room on either side it
// goes to 1920 - 600 = 1320; 900 + 500 would pass the bottom at 1060, so y becomes 1060 - 500 =
// 560; a remembered (1700, -100) is pulled to (1320, 20); a place off every screen is ignored in
// favour of beside the main window.
const PlaceCase kPlaces[] = {
    {"right_of_the_main_window", {100, 100, 700, 600}, std::nullopt, {808, 100}},
    {"left_when_the_right_is_full", {1200, 100, 700, 600}, std::nullopt, {592, 100}},
    {"at_the_right_edge_when_neither_side_has_room",
     {300, 300, 1400, 600},
     std::nullopt,
     {1320, 300}},
    {"raised_to_stay_on_screen", {100, 900, 700, 150}, std::nullopt, {808, 560}},
    {"where_it_was", {100, 100, 700, 600}, QPoint(40, 300), {40, 300}},
    {"where_it_was_pulled_onto_the_screen", {100, 100, 700, 600}, QPoint(1700, -100), {1320, 20}},
    {"not_where_it_was_off_every_screen", {100, 100, 700, 600}, QPoint(5000, 300), {808, 100}},
};

TEST(WhiteboardPlaceTest, BesideTheMainWindowOrWhereItWasAlwaysOnScreen) {
    for (const PlaceCase& c : kPlaces)
        EXPECT_EQ(WhiteboardPlace(c.mainFrame, W::kSize, c.remembered, kScreen), c.place) << c.name;
}

// Empty boardx and boardy count as nothing remembered; writing keeps the other keys and their
// order, stores the negative x as plain text, and a fresh ConfigFile reads the same point back.
TEST(WhiteboardPlaceTest, ThePlaceIsKeptInInfIni) {
    testing::DataFolder folder;
    folder.WriteIni("[mywindow]\ntm=0\nboardx=\nboardy=\n");
    ConfigFile ini;
    ASSERT_TRUE(ini.Open(folder.infIni().string()));
    EXPECT_EQ(ReadWhiteboardPlace(ini), std::nullopt) << "nothing remembered yet";
    WriteWhiteboardPlace(ini, {-300, 45});
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(testing::ReadFile(folder.infIni()), "[mywindow]\ntm=0\nboardx=-300\nboardy=45\n");
    ConfigFile again;
    ASSERT_TRUE(again.Open(folder.infIni().string()));
    EXPECT_EQ(ReadWhiteboardPlace(again), QPoint(-300, 45));
}

TEST_F(BoardTest, TheWindowOpensBesideItsMainWindowAndReopensWhereItWasClosed) {
    // The fixture's window is dropped so that the only whiteboards are the ones built against this
    // test's own main window and settings file.
    window.reset();
    testing::DataFolder settings;
    settings.WriteIni("[mywindow]\ntm=0\n");
    QWidget main;
    main.setGeometry(10, 60, 150, 100);
    main.show();
    const QRect area = main.screen()->availableGeometry();
    // With the 600-pixel-wide board this needs 10 + 150 + 8 + 600 = 768 pixels, so that the board
    // can be placed to the right of the main window without being moved.
    ASSERT_GE(area.width(), 10 + 150 + 8 + W::kSize.width()) << "room beside the main window";
    QPoint moved;
    {
        WhiteboardWindow opened(board(), &main, settings.infIni());
        const QPoint place = opened.pos();
        EXPECT_FALSE(opened.frameGeometry().intersects(main.frameGeometry()));
        EXPECT_TRUE(area.contains(QRect(place, W::kSize)));
        opened.show();
        // The move makes the kept place differ from the computed one, so a match later proves that
        // the moved position was saved on close.
        moved = place + QPoint(-4, 6);
        opened.move(moved);
        opened.close();
    }
    // The settings file is opened afresh after the window is destroyed; if it cannot be opened the
    // result is nullopt and the comparison below fails.
    const std::optional<QPoint> kept = [&] {
        ConfigFile ini;
        return ini.Open(settings.infIni().string()) ? ReadWhiteboardPlace(ini) : std::nullopt;
    }();
    EXPECT_EQ(kept, moved);
    WhiteboardWindow reopened(board(), &main, settings.infIni());
    EXPECT_EQ(reopened.pos(), moved);
}

TEST(BoardTextWidget, ShowsTheLastTwentyLinesNewestFirst) {
    BoardTextWidget view;
    for (int i = 1; i <= 21; ++i)
        view.AddLine(QStringLiteral("line %1").arg(i));
    view.AddLine({});
    EXPECT_EQ(view.lines().front(), QStringLiteral("line 21"));
    EXPECT_EQ(view.lines().back(), QStringLiteral("line 2"));
}

} // namespace
} // namespace kestrel::test
