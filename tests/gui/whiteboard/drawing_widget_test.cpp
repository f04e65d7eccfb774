// The drawing view as its users work it: tools placing objects where they click, the selection
// rectangle moving and resizing, the text box, deleting, and what arrives from the server.
#include "tests/gui/whiteboard/board_fixture.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>

namespace kestrel::test {
namespace {

struct PlaceCase {
    const char* name;
    int toolButton; // a button id, or a picture number
    bool picture;
    std::vector<std::pair<QPoint, Qt::MouseButton>> clicks;
    BoardSlot slot; // what slot 1 holds afterwards
    const char* btext;
    QPoint probe; // a viewport pixel that shows the object
    QRgb colour;
};

const PlaceCase kPlaceCases[] = {
    // A left click gives a 100 x 100 box; circles and rectangles keep their far corner.
    {"circle",
     WhiteboardWindow::kCircleTool,
     false,
     {{{30, 40}, Qt::LeftButton}},
     {22, 30, 40, 130, 140},
     "#y",
     {129, 90},
     kBlue},
    {"rectangle",
     WhiteboardWindow::kRectangleTool,
     false,
     {{{30, 40}, Qt::LeftButton}},
     {23, 30, 40, 130, 140},
     "#f",
     {80, 41},
     kBlue},
    // A right click gives a 50 x 50 box.
    {"circle_by_right_click",
     WhiteboardWindow::kCircleTool,
     false,
     {{{30, 40}, Qt::RightButton}},
     {22, 30, 40, 80, 90},
     "#y",
     {79, 65},
     kBlue},
    // A picture takes its own size (picture 2 is 40 x 30), or 50 x 50 from a right click.
    {"picture",
     2,
     true,
     {{{100, 50}, Qt::LeftButton}},
     {2, 100, 50, 40, 30},
     "",
     {120, 65},
     kRoomPictures[1].colour},
    {"picture_by_right_click",
     1,
     true,
     {{{100, 50}, Qt::RightButton}},
     {1, 100, 50, 50, 50},
     "",
     {140, 90},
     kRoomPictures[0].colour},
    // A line drawn right to left is stored left end first; its second end is then higher.
    {"line",
     WhiteboardWindow::kLineTool,
     false,
     {{{200, 50}, Qt::LeftButton}, {{100, 150}, Qt::LeftButton}},
     {-1, 100, 150, 200, 50},
     "~x",
     {150, 100},
     kBlue},
    // The right button completes a line without ordering its ends.
    {"line_by_right_clicks",
     WhiteboardWindow::kLineTool,
     false,
     {{{200, 50}, Qt::RightButton}, {{100, 150}, Qt::RightButton}},
     {-1, 200, 50, 100, 150},
     "#x",
     {150, 100},
     kBlue},
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class PlaceTest : public BoardTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTest, ToolsPlaceTheirObjectWhereClicked) {
    const PlaceCase& c = GetParam();
    GrantRight();
    const QImage before = Shot();
    ClickTool(c.picture ? WhiteboardWindow::kFirstPictureButton + c.toolButton - 1 : c.toolButton);
    for (const auto& [at, button] : c.clicks)
        Click(at, button);

    const BoardObject& object = board().model().Slot(1);
    EXPECT_EQ((BoardSlot{object.kind, object.x, object.y, object.cx, object.cy}), c.slot);
    EXPECT_EQ(object.btext, c.btext);
    EXPECT_EQ(board().ArmedTool(), board_tool::kNone) << "placing disarms the tool";
    EXPECT_EQ(At(before, c.probe), kWhite);
    EXPECT_EQ(At(Shot(), c.probe), c.colour);
}

INSTANTIATE_TEST_SUITE_P(Tools, PlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, ClicksCountInBoardCoordinatesWhenTheViewIsScrolled) {
    GrantRight();
    window->splitter()->setSizes({200, 250});
    QApplication::processEvents();
    ASSERT_GE(drawing()->verticalScrollBar()->maximum(), 100);
    drawing()->verticalScrollBar()->setValue(100);

    ClickTool(WhiteboardWindow::kCircleTool);
    Click({30, 40});

    const BoardObject& circle = board().model().Slot(1);
    EXPECT_EQ(circle.x, 30);
    EXPECT_EQ(circle.y, 140);
    EXPECT_EQ(At(Shot(), {129, 90}), kBlue); // the circle's right end, board (129, 190)
}

TEST_F(BoardTest, APictureFollowsTheDragOfThePressThatPlacedItAndGoesOutWithSend) {
    GrantRight();
    ClickTool(WhiteboardWindow::kFirstPictureButton + 1); // picture 2, 40 x 30
    Drag({100, 50}, {150, 120});

    const BoardSlot moved{2, 150, 120, 40, 30};
    EXPECT_EQ(Outgoing(1), moved);
    const QImage shot = Shot();
    EXPECT_EQ(At(shot, {170, 135}), kRoomPictures[1].colour);
    EXPECT_EQ(At(shot, {110, 60}), kWhite);

    const std::size_t before = peer.records.size();
    ClickTool(WhiteboardWindow::kSendBoard);
    ASSERT_TRUE(peer.WaitForRecords(before + 1));
    EXPECT_EQ(peer.records.back().type, "250");
    EXPECT_EQ(peer.records.back().records[1], moved);
}

// A circle or rectangle placed by a press that goes on dragging moves with its frame, and the
// frame goes away with the right.
TEST_F(BoardTest, AShapePlacedByDraggingMovesWithItsFrame) {
    GrantRight();
    ClickTool(WhiteboardWindow::kCircleTool);
    Drag({50, 50}, {150, 120});
    EXPECT_EQ(Outgoing(1), (BoardSlot{22, 150, 120, 250, 220}));
    EXPECT_EQ(board().Tracker(), (BoardRect{150, 120, 250, 220}));
    const QPoint rightEnd(249, 170);    // of the circle where it was dragged to
    const QPoint oldRightEnd(149, 100); // of the circle where the press placed it
    const QPoint frameCorner(151, 120); // off the circle
    QImage shot = Shot();
    EXPECT_EQ(At(shot, rightEnd), kBlue);
    EXPECT_EQ(At(shot, oldRightEnd), kWhite);
    EXPECT_EQ(At(shot, frameCorner), qRgb(40, 40, 40));

    ClickTool(WhiteboardWindow::kRectangleTool);
    Drag({300, 30}, {350, 60});
    EXPECT_EQ(Outgoing(2), (BoardSlot{23, 350, 60, 450, 160}));
    EXPECT_FALSE(board().model().Slot(1).selected) << "only the new shape goes with the frame";

    ClickTool(WhiteboardWindow::kGiveUpRight);
    ASSERT_FALSE(board().HoldsRight());
    EXPECT_EQ(board().Tracker(), BoardRect{});
    EXPECT_FALSE(board().model().Slot(2).selected);
    Click({20, 20});
    Click({100, 100});
    ClickTool(WhiteboardWindow::kCircleTool);
    Drag({200, 200}, {40, 40});
    shot = Shot();
    EXPECT_EQ(At(shot, frameCorner), kWhite) << "no frame left behind";
    EXPECT_EQ(At(shot, rightEnd), kBlue);
    EXPECT_EQ(Outgoing(1), (BoardSlot{22, 150, 120, 250, 220}));
}

TEST_F(BoardTest, TheSelectionMovesAndItsHandlesResize) {
    GrantRight();
    ClickTool(WhiteboardWindow::kRectangleTool);
    Click({30, 40});
    // A press on the rectangle's edge selects it; dragging moves it.
    Drag({80, 40}, {90, 60});
    EXPECT_EQ(Outgoing(1), (BoardSlot{23, 40, 60, 140, 160}));

    // A rubber band across the selection brings up handles inside it; the bottom-right one
    // (the 7-pixel square in the corner) resizes.
    Drag({200, 220}, {100, 100});
    EXPECT_EQ(board().Handles(), TrackerHandles::Inside);
    Drag({137, 157}, {167, 207});
    EXPECT_EQ(Outgoing(1), (BoardSlot{23, 40, 60, 170, 210}));
    EXPECT_EQ(At(Shot(), {168, 150}), kBlue);

    // A second band switches to handles outside.
    Drag({300, 300}, {150, 150});
    EXPECT_EQ(board().Handles(), TrackerHandles::Outside);
}

// How a pending text ends: committed at the point first clicked, or dropped.
enum class TextEnd { LeftClick, RightClick, Enter, Escape, FocusElsewhere };

struct TextCase {
    const char* name;
    TextEnd end;
    bool committed;
};

const TextCase kTextCases[] = {
    {"left_click_on_the_view", TextEnd::LeftClick, true},
    {"right_click_on_the_view", TextEnd::RightClick, true},
    {"Enter", TextEnd::Enter, true},
    {"Escape", TextEnd::Escape, false},
    {"focus_moving_to_a_button", TextEnd::FocusElsewhere, false},
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class TextTest : public BoardTest, public ::testing::WithParamInterface<TextCase> {
protected:
    void End(TextEnd end) {
        switch (end) {
        case TextEnd::LeftClick:
            Click({300, 300}, Qt::LeftButton);
            break;
        case TextEnd::RightClick:
            Click({300, 300}, Qt::RightButton);
            break;
        case TextEnd::Enter:
            QTest::keyClick(window->textBox(), Qt::Key_Return);
            break;
        case TextEnd::Escape:
            QTest::keyClick(window->textBox(), Qt::Key_Escape);
            break;
        case TextEnd::FocusElsewhere:
            window->button(WhiteboardWindow::kRequestRight)->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
};

TEST_P(TextTest, PendingTextIsCommittedOrDropped) {
    GrantRight();
    ClickTool(WhiteboardWindow::kTextTool);
    Click({50, 60});
    QPlainTextEdit* box = window->textBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(box->geometry()));
    EXPECT_TRUE(box->hasFocus());
    box->insertPlainText(QStringLiteral("  你好 "));

    End(GetParam().end);

    EXPECT_EQ(box->geometry(), DrawingWidget::kTextBoxHidden);
    EXPECT_TRUE(box->toPlainText().isEmpty());
    const BoardObject& text = board().model().Slot(1);
    if (GetParam().committed) {
        EXPECT_EQ(text.btext, Gbk("你好")) << "trimmed";
        EXPECT_EQ((BoardSlot{text.kind, text.x, text.y, text.cx, text.cy}),
                  (BoardSlot{1, 50, 60, 80, 20}));
        EXPECT_EQ(Outgoing(1), (BoardSlot{1, 50, 60, 80, 20}));
        EXPECT_EQ(board().ArmedTool(), board_tool::kNone);
        const QImage shot = Shot();
        bool inked = false;
        for (int x = 52; x < 80; ++x) // inside the selection rectangle's outline
            for (int y = 62; y < 79; ++y)
                inked |= qGray(At(shot, {x, y})) < 128;
        EXPECT_TRUE(inked) << "the text shows at the point first clicked";
    } else {
        EXPECT_FALSE(text.Drawn());
        // The tool stays armed: the next click opens the box again and commits nothing.
        Click({300, 300});
        EXPECT_FALSE(board().model().Slot(1).Drawn());
        EXPECT_TRUE(drawing()->TextPending());
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, TheTextBoxGrowsWithItsTextUpToTheBoardsEdge) {
    GrantRight();
    ClickTool(WhiteboardWindow::kTextTool);
    Click({50, 60});
    QPlainTextEdit* box = window->textBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), DrawingWidget::kTextBoxSize);
    const auto lines = [box] { return box->document()->firstBlock().layout()->lineCount(); };

    QTest::keyClicks(box, QStringLiteral("Hello board"));
    EXPECT_EQ(lines(), 1) << "no wrapping while the text fits on the board";
    EXPECT_GE(box->viewport()->width(),
              QFontMetrics(box->font()).horizontalAdvance(QStringLiteral("Hello board")));
    const int opened = box->x();

    const int boardEdge = view()->mapTo(window.get(), QPoint(view()->width(), 0)).x();
    QTest::keyClicks(box, QStringLiteral(" and more").repeated(20));
    EXPECT_EQ(box->x(), opened) << "it grows to the right";
    EXPECT_EQ(box->geometry().right() + 1, boardEdge);
    EXPECT_GT(lines(), 1) << "wraps at the board's edge";

    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(board().model().Slot(1).btext.substr(0, 11), "Hello board");
}

TEST_F(BoardTest, RightDoubleClickDeletesAndSendsAtOnce) {
    GrantRight();
    ClickTool(WhiteboardWindow::kRectangleTool);
    Click({30, 40});
    ASSERT_EQ(At(Shot(), {80, 41}), kBlue);

    // Outside every object: nothing is deleted and nothing sent.
    const int sends = board().channel().SendCount();
    QTest::mouseDClick(view(), Qt::RightButton, {}, {300, 300});
    EXPECT_EQ(board().channel().SendCount(), sends);

    const std::size_t before = peer.records.size();
    QTest::mouseDClick(view(), Qt::RightButton, {}, {80, 90});
    const BoardObject& gone = board().model().Slot(1);
    EXPECT_EQ(gone.cx, -1);
    EXPECT_EQ(gone.cy, -1);
    ASSERT_TRUE(peer.WaitForRecords(before + 1));
    EXPECT_EQ(peer.records.back().records[1], (BoardSlot{0, 0, 0, -1, -1}));
    EXPECT_EQ(At(Shot(), {80, 41}), kWhite);
}

// Counts the view's paints, to see a received record repaint it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(BoardTest, AReceivedBoardRepaintsTheView) {
    CBaibanMsg record = BoardRecord();
    record.lastSlot = 2;
    SetSlot(record, 1, {23, 20, 20, 120, 80}, "#f");
    SetSlot(record, 2, {1, 200, 100, 24, 16});
    const PaintCounter counter(view());
    QApplication::processEvents();
    const int paints = counter.paints;

    peer.Send(record);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return board().model().Slot(2).kind == 1 && counter.paints > paints; }, kWaitMs));
    const QImage shot = Shot();
    EXPECT_EQ(At(shot, {70, 21}), kBlue);
    EXPECT_EQ(At(shot, {70, 50}), kWhite);
    EXPECT_EQ(At(shot, {212, 108}), kRoomPictures[0].colour);
}

TEST_F(BoardTest, FarAwayReceivedCoordinatesAreDrawnClipped) {
    CBaibanMsg record = BoardRecord();
    record.lastSlot = 4;
    // A line through row 100 from two billion pixels left to two billion right.
    SetSlot(record, 1, {-1, -2000000000, 100, 2000000000, 100}, "#x");
    // A picture stretched over four billion pixels, showing as a band 50 pixels high.
    SetSlot(record, 2, {2, -2000000000, 300, 2100000000, 50});
    // A rectangle whose far corner lies two billion pixels away: two edges show.
    SetSlot(record, 3, {23, 10, 10, 2000000000, 2000000000}, "#f");
    // A circle a billion pixels round the board: none of it shows.
    SetSlot(record, 4, {22, -1000000000, -1000000000, 1000000000, 1000000000}, "#y");
    peer.Send(record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().model().Slot(4).kind == 22; }, kWaitMs));

    const QImage shot = Shot();
    EXPECT_EQ(At(shot, {200, 100}), kBlue);
    EXPECT_EQ(At(shot, {480, 100}), kBlue);
    EXPECT_EQ(At(shot, {250, 320}), kRoomPictures[1].colour);
    EXPECT_EQ(At(shot, {10, 200}), kBlue);
    EXPECT_EQ(At(shot, {300, 10}), kBlue);
    EXPECT_EQ(At(shot, {250, 200}), kWhite);
}

TEST_F(BoardTest, TheChessBoardLiesUnderTheObjectsWhileChessIsOn) {
    CBaibanMsg chess = BoardRecord(board::kStartChess);
    for (int slot = 0; slot < kBoardSlots; ++slot)
        SetSlot(chess, slot, {-1, 0, 0, -1, -1});
    peer.Send(chess);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().IsChess(); }, kWaitMs));
    EXPECT_EQ(At(Shot(), {200, 200}), kChessBoardColour);

    CBaibanMsg plain = chess;
    plain.type = std::string(board::kStartWhiteboard);
    peer.Send(plain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board().IsChess(); }, kWaitMs));
    EXPECT_EQ(At(Shot(), {200, 200}), kWhite);
}

} // namespace
} // namespace kestrel::test
