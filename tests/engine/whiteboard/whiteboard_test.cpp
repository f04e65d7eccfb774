#include "engine/whiteboard/whiteboard.h"
#include "platform/data_root.h"
#include "tests/support/bytes.h"
#include "tests/support/room_fixture.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// The room's whiteboard against a fake whiteboard server, with room 3's pictures of 30 x 20
// and chess pieces of 40 x 40 in a data root of its own.
class WhiteboardTest : public RoomTest {
protected:
    WhiteboardTest() {
        const std::filesystem::path root = dataRoot.path().toStdString();
        SavePictures(RoomPictureFolder(root, 3), 30, 20);
        SavePictures(ChessPictureFolder(root), 40, 40);
        board.SetDataRoot(root);
        EXPECT_TRUE(server.Listen());
        state.serverAddress = "127.0.0.1";
        state.roomIndex = 3;
        state.portOffset = OffsetFor(Channel::Whiteboard, 3, server.port());
        LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
        QObject::connect(&board, &Whiteboard::recordApplied,
                         [this](const std::string& type) { applied.push_back(type); });
    }

    static void SavePictures(const std::filesystem::path& folder, int width, int height) {
        std::filesystem::create_directories(folder);
        QImage picture(width, height, QImage::Format_RGB888);
        picture.fill(Qt::red);
        for (int n = 1; n <= 20; ++n)
            picture.save(QString::fromStdString((folder / (std::to_string(n) + ".bmp")).string()));
    }

    // A right command from the server about `name`.
    void Right(char command, const std::string& name, int image) {
        CMsg record;
        record.SetCommandHeader(MakeFullName(image, 1, name, ""), 0, command);
        room.RecordReceived(record);
    }
    // Opens the window and waits for its channel.
    void Open() {
        QSignalSpy finished(&board, &Whiteboard::channelFinished);
        board.OpenWindow();
        ASSERT_TRUE(finished.wait(kWaitMs));
        ASSERT_TRUE(finished.at(0).at(0).toBool());
    }
    void OpenAndHold() {
        Open();
        ASSERT_TRUE(server.WaitForRecords(1));
        Right('d', "me", 3);
        ASSERT_TRUE(board.HoldsRight());
    }
    bool WaitForApplied(std::size_t count) {
        return WaitUntil([&] { return applied.size() >= count; });
    }
    // A record as another holder sends it: slot 1 a rectangle, slot 2 picture `picture`.
    static CBaibanMsg Board(const std::string& type, int picture = 5) {
        CBaibanMsg record;
        record.type = type;
        record.lastSlot = 2;
        record.records[1] = {23, 10, 10, 60, 70};
        record.texts[1] = "#f";
        record.records[2] = {picture, 100, 100, 30, 20};
        return record;
    }

    QTemporaryDir dataRoot;
    FakeServer<CBaibanMsg> server;
    Whiteboard& board = room.whiteboard();
    std::vector<std::string> applied;
};

TEST_F(WhiteboardTest, OpeningSendsTheJoinRecordAndAsksForThePictures) {
    Open();
    ASSERT_TRUE(server.WaitForRecords(1));
    EXPECT_EQ(server.records[0].type, "1");
    EXPECT_EQ(server.records[0].lastSlot, -1);
    ASSERT_EQ(link.commands, std::vector<char>{'A'});
    EXPECT_EQ(link.sent[0].from, "");
    EXPECT_EQ(board.imageFolder(), RoomPictureFolder(dataRoot.path().toStdString(), 3));
    EXPECT_EQ(board.imageFolder().parent_path().filename(), "03");
}

TEST_F(WhiteboardTest, GivingUpTheConnectStillAsksForThePictures) {
    state.portOffset = OffsetFor(Channel::Whiteboard, 3, UnusedPort());
    QSignalSpy finished(&board, &Whiteboard::channelFinished);
    board.OpenWindow();
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(prompt.questions, std::vector<std::string>{"白板SOCKET没Connect成功"});
    EXPECT_EQ(link.commands, std::vector<char>{'A'});
    EXPECT_TRUE(board.WindowOpen());
    EXPECT_FALSE(board.channel().IsOpen());
}

TEST_F(WhiteboardTest, ClosingWhileConnectingGivesTheConnectUp) {
    UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    state.portOffset = OffsetFor(Channel::Whiteboard, 3, silent.port());
    QSignalSpy finished(&board, &Whiteboard::channelFinished);
    board.OpenWindow();
    EXPECT_TRUE(board.channel().IsConnecting());
    board.CloseWindow();
    EXPECT_FALSE(board.channel().IsConnecting());
    clock.Advance(kConnectTimeoutMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompt.questions.empty());
    EXPECT_TRUE(link.commands.empty());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(board.channel().IsOpen());
}

// A holder may draw and send before the channel has connected: the board follows the join
// record instead of being lost.
TEST_F(WhiteboardTest, ABoardSentWhileConnectingFollowsTheJoinRecord) {
    board.OpenWindow();
    ASSERT_TRUE(board.channel().IsConnecting());
    Right('d', "me", 3);
    ASSERT_TRUE(board.HoldsRight());
    board.AddObject(board_tool::kRectangle, 10, 10, 60, 60, "");
    board.Send();
    ASSERT_TRUE(server.WaitForRecords(2));
    EXPECT_EQ(server.records[0].type, "1");
    EXPECT_EQ(server.records[0].lastSlot, -1);
    const CBaibanMsg& sent = server.records[1];
    EXPECT_EQ(sent.lastSlot, 1);
    EXPECT_EQ((std::array{sent.records[1].kind, sent.records[1].x, sent.records[1].y,
                          sent.records[1].cx, sent.records[1].cy}),
              (std::array{board_tool::kRectangle, 10, 10, 60, 60}));
}

TEST_F(WhiteboardTest, TheRightMovesTheRosterMark) {
    board.RequestRight();
    ASSERT_EQ(link.commands, std::vector<char>{'b'});
    EXPECT_EQ(link.sent[0].from, state.ownFullName);
    EXPECT_FALSE(board.HoldsRight()); // nothing changes until the server answers

    Right('f', "bob", 4);
    EXPECT_FALSE(board.HoldsRight());
    EXPECT_EQ(room.roster().Rows()[1].image, kWhiteboardRightImage);
    Right('d', "me", 3);
    EXPECT_TRUE(board.HoldsRight());
    EXPECT_EQ(room.roster().Rows()[0].image, kWhiteboardRightImage);
    EXPECT_EQ(room.roster().Rows()[1].image, 4); // bob's own icon back
    board.RequestRight();                        // already held: nothing
    EXPECT_EQ(link.commands.size(), 1u);

    board.GiveUpRight();
    EXPECT_FALSE(board.HoldsRight()); // at once
    ASSERT_EQ(link.commands, (std::vector<char>{'b', 'c'}));
    EXPECT_EQ(link.sent[1].from, state.ownFullName);
    Right('e', "me", 3);
    EXPECT_EQ(room.roster().Rows()[0].image, 3);
    board.GiveUpRight(); // not held: nothing
    EXPECT_EQ(link.commands.size(), 2u);
}

TEST_F(WhiteboardTest, BoardChangingCommandsNeedTheRight) {
    Open();
    prompt.messages.clear();
    EXPECT_FALSE(board.ArmTool(board_tool::kCircle));
    board.Send();
    board.StartChess();
    board.LayOutOpening();
    board.StartPlainBoard();
    EXPECT_EQ(board.AddObject(22, 1, 1, 50, 50, ""), std::nullopt);
    EXPECT_EQ(prompt.messages, std::vector<std::string>(6, "没白板操作权"));
    EXPECT_EQ(board.Place(10, 10, Whiteboard::Button::Left), Whiteboard::Placed::Nothing);
    EXPECT_EQ(board.channel().SendCount(), 1); // the join record only
}

TEST_F(WhiteboardTest, LeftClickPlacesAPictureThatFollowsTheDragOfTheSamePress) {
    OpenAndHold();
    ASSERT_TRUE(board.ArmTool(7));
    EXPECT_EQ(board.Place(50, 60, Whiteboard::Button::Left), Whiteboard::Placed::Object);
    EXPECT_EQ(board.ArmedTool(), board_tool::kNone);
    EXPECT_EQ(board.Tracker(), (BoardRect{50, 60, 80, 80}));
    EXPECT_EQ(board.outgoing().records[1].kind, 0); // recorded when the press ends
    board.SetTracker({70, 65, 100, 85});
    EXPECT_EQ(board.DrawnObject(1).x, 70);
    board.TrackingFinished();
    const CBaibanMsg& out = board.outgoing();
    EXPECT_EQ(out.records[1].kind, 7);
    EXPECT_EQ(out.records[1].x, 70);
    EXPECT_EQ(out.records[1].cx, 30);
    EXPECT_EQ(out.type, "250");
    EXPECT_EQ(out.lastSlot, 1);
    EXPECT_EQ(out.changed, 1);
    EXPECT_EQ(out.header[3], 'z');
    // Sending is the send button's job.
    EXPECT_EQ(server.records.size(), 1u);
    board.Send();
    ASSERT_TRUE(server.WaitForRecords(2));
    EXPECT_EQ(server.records[1].records[1].x, 70);
}

TEST_F(WhiteboardTest, TextIsCommittedAtTheRememberedPoint) {
    OpenAndHold();
    ASSERT_TRUE(board.ArmTool(board_tool::kText));
    board.CommitText(40, 50, "   ");
    EXPECT_EQ(board.model().Slot(1).cx, 0); // blank: nothing placed
    board.CommitText(40, 50, "  你好 ");
    EXPECT_EQ(board.outgoing().texts[1], "你好");
    EXPECT_EQ(board.outgoing().records[1].kind, 1); // the slot number
    EXPECT_EQ(board.outgoing().records[1].cx, 80);
    EXPECT_EQ(board.Tracker(), (BoardRect{40, 50, 120, 70}));
    EXPECT_EQ(board.ArmedTool(), board_tool::kNone);
}

TEST_F(WhiteboardTest, RightDoubleClickDeletesAndSendsAtOnce) {
    OpenAndHold();
    board.AddObject(board_tool::kRectangle, 10, 10, 60, 60, "");
    board.AddObject(board_tool::kCircle, 100, 100, 160, 160, "");
    EXPECT_FALSE(board.DeleteAt(5, 5));
    EXPECT_TRUE(board.DeleteAt(30, 30));
    ASSERT_TRUE(server.WaitForRecords(2));
    const CBaibanMsg& sent = server.records[1];
    EXPECT_EQ((std::array{sent.records[1].kind, sent.records[1].x, sent.records[1].y,
                          sent.records[1].cx, sent.records[1].cy}),
              (std::array{0, 0, 0, -1, -1}));
    EXPECT_EQ(sent.lastSlot, 1); // the cursor went down by one
    EXPECT_EQ(sent.records[2].kind, 22);
}

TEST_F(WhiteboardTest, AddObjectOrdersLineEndsAndTakesAPicturesOwnSize) {
    OpenAndHold();
    EXPECT_EQ(board.AddObject(board_tool::kLine, 200, 50, 100, 80, ""), 1);
    EXPECT_EQ(board.model().Slot(1), (BoardObject{100, 80, -1, 200, 50, "~x", {}, false}));
    EXPECT_EQ(board.AddObject(12, 5, 6, 0, 0, ""), 2);
    EXPECT_EQ(board.model().Slot(2).cx, 30);
    EXPECT_EQ(board.model().Slot(2).cy, 20);
    EXPECT_EQ(board.AddObject(board_tool::kText, 5, 6, 80, 20, ""), std::nullopt);
}

TEST_F(WhiteboardTest, AFullTableDisarmsTheTool) {
    OpenAndHold();
    for (int i = 0; i < 34; ++i)
        ASSERT_TRUE(board.AddObject(board_tool::kText, 1, 1, 80, 20, "t")) << i;
    ASSERT_TRUE(board.ArmTool(board_tool::kCircle));
    EXPECT_EQ(board.Place(10, 10, Whiteboard::Button::Right), Whiteboard::Placed::Nothing);
    EXPECT_EQ(prompt.messages.back(), "白板操作数组已满,欲加新的请适时删除.");
    EXPECT_EQ(board.ArmedTool(), board_tool::kNone);
}

TEST_F(WhiteboardTest, TheHoldersPendingEditsSurviveARecordFromANewcomer) {
    OpenAndHold();
    std::vector<std::string> read;
    QObject::connect(&board.channel(), &BoardChannel::recordReceived,
                     [&](const CBaibanMsg& record) { read.push_back(record.type); });
    board.AddObject(board_tool::kCircle, 10, 10, 60, 60, "");
    CBaibanMsg join;
    join.type = "1";
    server.Send(join);
    server.Send(Board("250"));
    ASSERT_TRUE(WaitUntil([&] { return !read.empty() && read.back() == "250"; }));
    // Read, but the holder applies nothing, and its record keeps the circle.
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(board.model().Slot(2).cx, 0);
    EXPECT_EQ(board.outgoing().records[1].kind, 22);
    EXPECT_EQ(board.outgoing().texts[1], "#y");
    EXPECT_EQ(board.outgoing().lastSlot, 1);

    board.GiveUpRight();
    server.Send(Board("250", 6));
    ASSERT_TRUE(WaitForApplied(1));
    EXPECT_EQ(board.model().Slot(2).kind, 6);
}

TEST_F(WhiteboardTest, StartRecordsAreAppliedOnceThenRedoneLocally) {
    Open();
    ASSERT_TRUE(server.WaitForRecords(1));
    std::vector<int> pictureSlots;
    QObject::connect(&board, &Whiteboard::slotPictureChanged,
                     [&](int slot) { pictureSlots.push_back(slot); });

    server.Send(Board("zhongguoxiangqi", 16));
    ASSERT_TRUE(WaitForApplied(1));
    EXPECT_TRUE(board.IsChess());
    EXPECT_EQ(board.imageFolder(), ChessPictureFolder(dataRoot.path().toStdString()));
    EXPECT_EQ(board.model().Slot(2).kind, 16);
    EXPECT_EQ(pictureSlots, std::vector<int>{2});

    // The first opening since the window opened comes from the record.
    const CBaibanMsg opening = Board("KJzhongguoxiangqi", 15);
    server.Send(opening);
    ASSERT_TRUE(WaitForApplied(2));
    EXPECT_EQ(board.model().Slot(2).kind, 15);
    EXPECT_EQ(board.model().Slot(2).x, 100);
    EXPECT_EQ(board.model().Slot(5).cx, 0);

    // The next one is laid out here; the record's pieces are ignored.
    server.Send(opening);
    ASSERT_TRUE(WaitForApplied(3));
    EXPECT_EQ(board.model().Slot(2).kind, 2);
    EXPECT_EQ(board.model().Slot(2).x, 45);
    EXPECT_EQ(board.model().Slot(5).cx, 40);
    EXPECT_EQ(board.model().Cursor(), 32);

    // A plain start switches back and, seen before, clears here.
    server.Send(Board("KJbaiban"));
    ASSERT_TRUE(WaitForApplied(4));
    EXPECT_FALSE(board.IsChess());
    EXPECT_EQ(board.model().Slot(2).cx, -1);
    EXPECT_EQ(board.model().Cursor(), 0);
}

TEST_F(WhiteboardTest, TheRateWindowIsTheSessionsTick) {
    OpenAndHold(); // the join record was send 1
    for (int i = 0; i < 3; ++i)
        board.Send();
    prompt.messages.clear();
    board.Send();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"发送白板信息速度过快。"});
    room.RateWindowTick();
    board.Send();
    ASSERT_TRUE(server.WaitForRecords(5));
    EXPECT_EQ(prompt.messages.size(), 1u);
}

TEST_F(WhiteboardTest, ClosingGivesTheRightUpAndSaysGoodbye) {
    OpenAndHold();
    board.CloseWindow();
    EXPECT_EQ(link.commands.back(), 'c');
    EXPECT_FALSE(board.HoldsRight());
    ASSERT_TRUE(server.WaitForRecords(2));
    EXPECT_EQ(server.records[1].type, "0");
    EXPECT_EQ(server.records[1].lastSlot, -1);
    EXPECT_FALSE(board.channel().IsOpen());
}

// Closing drops what was drawn and never sent: the board goes back to what the room last saw,
// so the holder's next send shows everyone what the holder sees.
TEST_F(WhiteboardTest, ClosingDropsEditsThatWereNotSent) {
    OpenAndHold();
    board.AddObject(board_tool::kCircle, 10, 10, 60, 60, "");
    board.Send();
    ASSERT_TRUE(server.WaitForRecords(2));
    board.AddObject(board_tool::kRectangle, 100, 100, 150, 150, ""); // slot 2, never sent
    board.AddObject(3, 200, 20, 0, 0, "");                           // slot 3, never sent
    ASSERT_TRUE(board.model().Slot(3).Drawn());
    std::vector<int> pictureSlots;
    QObject::connect(&board, &Whiteboard::slotPictureChanged,
                     [&](int slot) { pictureSlots.push_back(slot); });
    board.CloseWindow();
    EXPECT_EQ(board.model().Slot(1), (BoardObject{10, 10, 22, 60, 60, "#y", {}, false}));
    EXPECT_TRUE(board.model().Slot(2).Free());
    EXPECT_TRUE(board.model().Slot(3).Free());
    EXPECT_EQ(board.model().Cursor(), 1);
    EXPECT_EQ(pictureSlots, std::vector<int>{3}) << "the dropped picture is let go";
    EXPECT_EQ(board.Tracker(), BoardRect{});

    // Reopened, the next object takes the next slot after the sent ones, and what the holder
    // sends is all the holder sees.
    ASSERT_TRUE(server.WaitForRecords(3)); // the goodbye
    server.records.clear();
    room.RateWindowTick();
    OpenAndHold();
    EXPECT_EQ(board.AddObject(board_tool::kLine, 5, 5, 50, 50, ""), 2);
    board.Send();
    ASSERT_TRUE(server.WaitForRecords(2));
    const CBaibanMsg& sent = server.records[1];
    EXPECT_EQ(sent.lastSlot, 2);
    EXPECT_EQ(sent.records[2].kind, -1);
    for (int slot = 0; slot < kBoardSlots; ++slot)
        EXPECT_EQ(board.model().Slot(slot).Drawn(), slot == 1 || slot == 2) << slot;
}

// A board received, then edits of the holder that never went out (the rate window refused
// them): closing shows the received board again.
TEST_F(WhiteboardTest, ClosingGoesBackToTheLastBoardReceived) {
    Open();
    ASSERT_TRUE(server.WaitForRecords(1));
    server.Send(Board("250", 6));
    ASSERT_TRUE(WaitForApplied(1));
    Right('d', "me", 3);
    ASSERT_TRUE(board.HoldsRight());
    for (int i = 0; i < 3; ++i)
        board.Send(); // with the join record, the rate window is used up
    board.AddObject(board_tool::kRectangle, 300, 300, 350, 350, ""); // slot 3
    ASSERT_TRUE(board.DeleteSlot(1));
    EXPECT_EQ(prompt.messages.back(), "发送白板信息速度过快。");
    board.CloseWindow();
    EXPECT_EQ(board.model().Slot(1), (BoardObject{10, 10, 23, 60, 70, "#f", {}, false}));
    EXPECT_EQ(board.model().Slot(2).kind, 6);
    EXPECT_FALSE(board.model().Slot(2).picture.empty());
    EXPECT_TRUE(board.model().Slot(3).Free());
    EXPECT_EQ(board.model().Cursor(), 2);
}

// Slot records after the opening, as bytes: kind, x, y, cx, cy and an empty text.
TEST_F(WhiteboardTest, OpeningRecordBytes) {
    OpenAndHold();
    board.AddObject(board_tool::kCircle, 1, 2, 50, 60, "");
    prompt.answers = {true, true}; // start chess, lay out the opening
    board.StartChess();
    board.LayOutOpening();
    ASSERT_TRUE(server.WaitForRecords(3));
    const std::string& all = server.bytes;
    const std::string type = "KJzhongguoxiangqi";
    // The last record on the wire: header, cursor 32, the type, changed 1.
    const std::string head = Short(std::string("***z") + std::string(26, '*')) +
                             Hex("20 00 00 00") + Short(type) + Hex("01 00");
    const std::size_t start = all.rfind(head);
    ASSERT_NE(start, std::string::npos);
    const std::string tail = all.substr(start + head.size());
    auto slot = [&](int i) { return tail.substr(static_cast<std::size_t>(i) * 21, 21); };
    // Slot 0: Clear left kind -1; the opening keeps it and zeroes the rest.
    EXPECT_EQ(slot(0), Hex("FF FF FF FF 00000000 00000000 00000000 00000000 00"));
    // Slot 1: chariot (code 1) at (4, 8), 40 x 40.
    EXPECT_EQ(slot(1), Hex("01000000 04000000 08000000 28000000 28000000 00"));
    // Slot 17: general (16) at (174, 371).
    EXPECT_EQ(slot(17), Hex("10000000 AE000000 73010000 28000000 28000000 00"));
    // Slot 32: soldier (17) at (330, 250).
    EXPECT_EQ(slot(32), Hex("11000000 4A010000 FA000000 28000000 28000000 00"));
    EXPECT_EQ(slot(33), Hex("FF FF FF FF 00000000 00000000 00000000 00000000 00"));
    EXPECT_EQ(tail.size(), 34u * 21u);
}

} // namespace
} // namespace kestrel::test
