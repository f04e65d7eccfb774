#include "engine/whiteboard/board_model.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>

namespace kestrel::test {
namespace {

// Every picture file reads as 30 x 20 unless it names picture 9, which is missing.
std::optional<PictureSize> FakeSizes(const std::filesystem::path& file) {
    if (file.filename() == "9.bmp")
        return std::nullopt;
    return PictureSize{30, 20};
}

class BoardModelTest : public ::testing::Test {
protected:
    BoardModelTest() { model.SetImageFolder("/pictures/07"); }

    // Places `count` circles the way a left click does; returns their slots.
    std::vector<int> PlaceCircles(int count) {
        std::vector<int> placed;
        for (int i = 0; i < count; ++i) {
            const auto slot = model.AllocateSlot(false);
            if (!slot)
                break;
            model.PutObject(*slot, board_tool::kCircle, 10, 10, 100, true);
            placed.push_back(*slot);
        }
        return placed;
    }

    // A record that changes nothing (as "1" and "0" are) with the given cursor.
    static CBaibanMsg Untouched(int lastSlot) {
        CBaibanMsg record;
        record.lastSlot = lastSlot;
        return record;
    }

    BoardModel model{FakeSizes};
};

TEST_F(BoardModelTest, CursorHandsOutSlotsOneToThirtyThreeThenTheFreeSearchTakesOver) {
    const std::vector<int> placed = PlaceCircles(33);
    ASSERT_EQ(placed.size(), 33u);
    EXPECT_EQ(placed.front(), 1);
    EXPECT_EQ(placed.back(), 33);
    EXPECT_EQ(model.Cursor(), 33);
    // Slot 0 was never handed out by the cursor and is still free.
    EXPECT_EQ(model.AllocateSlot(false), 0);
    model.PutObject(0, board_tool::kCircle, 10, 10, 100, true);
    EXPECT_EQ(model.AllocateSlot(false), std::nullopt);
    EXPECT_EQ(model.AllocateSlot(true), std::nullopt);
    EXPECT_EQ(model.Cursor(), 33);
}

TEST_F(BoardModelTest, OnlyTextMayTakeTheLastSlotFromTheSearch) {
    // Slots 0-32 drawn, 33 free, cursor at the end: as a received board can leave it.
    CBaibanMsg record = Untouched(33);
    for (int i = 0; i <= 32; ++i)
        record.records[static_cast<std::size_t>(i)] = {22, 1, 1, 50, 50};
    model.Apply(record);
    EXPECT_EQ(model.AllocateSlot(false), std::nullopt);
    EXPECT_EQ(model.AllocateSlot(true), 33);
}

TEST_F(BoardModelTest, AfterADeletionBelowTheCursorNoObjectIsOverwritten) {
    PlaceCircles(5); // slots 1-5, cursor 5
    model.Delete(3); // cursor 4, slot 3 emptied to -1 x -1
    EXPECT_EQ(model.Cursor(), 4);
    // The cursor moves on to 5, which is drawn: the first slot not drawn is taken instead.
    EXPECT_EQ(model.AllocateSlot(false), 0);
    EXPECT_EQ(model.Cursor(), 5);
    model.PutObject(0, board_tool::kCircle, 10, 10, 100, true);
    EXPECT_EQ(model.AllocateSlot(false), 6);
    model.PutObject(6, board_tool::kCircle, 10, 10, 100, true);
    model.Delete(6); // cursor 5
    model.Delete(2); // cursor 4
    // 5 is drawn again: slots 2 and 3 are deleted, 2 comes first.
    EXPECT_EQ(model.AllocateSlot(false), 2);
}

TEST_F(BoardModelTest, ACursorOfMinusOneFromAJoinRecordHandsOutSlotZero) {
    PlaceCircles(3);
    const auto changed = model.Apply(Untouched(-1));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(model.Slot(1).kind, board::kCircleKind); // nothing emptied
    EXPECT_EQ(model.AllocateSlot(false), 0);
}

// A holder may send any cursor. One outside -1..33 is taken as 33, so the next object goes to
// the first free slot; the cursor kept (and sent on with our next record) stays in range.
TEST_F(BoardModelTest, AReceivedCursorOutsideTheTableIsTakenAsTheLastSlot) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        int lastSlot;
        int cursor;              // after the record
        int allocated;           // the next circle's slot
        int cursorAfter;         // after that allocation
        std::size_t places;      // circles that fit in all from then on
        std::optional<int> text; // then the slot for written text
    } cases[] = {
        // Slots 1-3 are drawn by the record, slot 0 is free; 0 and 4-32 take circles, 33 is
        // left to text.
        {-5, 33, 0, 33, 30, 33},
        {40, 33, 0, 33, 30, 33},
        {kMin, 33, 0, 33, 30, 33},
        {kMax, 33, 0, 33, 30, 33},
        {-2, 33, 0, 33, 30, 33},
        {34, 33, 0, 33, 30, 33},
        {33, 33, 0, 33, 30, 33},
        {-1, -1, 0, 0, 30, 33},
        // From 5 the cursor itself hands out 6-33, then the search finds 0, 4 and 5.
        {5, 5, 6, 6, 31, std::nullopt},
    };
    for (const Case& c : cases) {
        model.Reset();
        CBaibanMsg record = Untouched(c.lastSlot);
        for (int i = 1; i <= 3; ++i)
            record.records[static_cast<std::size_t>(i)] = {22, 10, 10, 60, 60};
        model.Apply(record);
        EXPECT_EQ(model.Cursor(), c.cursor) << c.lastSlot;
        const auto slot = model.AllocateSlot(false);
        ASSERT_EQ(slot, c.allocated) << c.lastSlot;
        EXPECT_EQ(model.Cursor(), c.cursorAfter) << c.lastSlot;
        model.PutObject(*slot, board_tool::kCircle, 10, 10, 100, true);
        EXPECT_EQ(PlaceCircles(40).size() + 1, c.places) << c.lastSlot;
        EXPECT_EQ(model.AllocateSlot(true), c.text) << c.lastSlot;
    }
}

TEST_F(BoardModelTest, DeletingNeverLowersTheCursorBelowMinusOne) {
    PlaceCircles(3); // slots 1-3, cursor 3
    model.Apply(Untouched(-1));
    for (const int slot : {1, 2, 3})
        model.Delete(slot);
    EXPECT_EQ(model.Cursor(), -1);
    EXPECT_EQ(model.AllocateSlot(false), 0);
    EXPECT_EQ(model.Cursor(), 0);
}

TEST_F(BoardModelTest, AfterClearTheEmptiedSlotZeroIsNotFreeForTheSearch) {
    PlaceCircles(4);
    model.Clear();
    EXPECT_EQ(model.Cursor(), 0);
    for (int i = 0; i < kBoardSlots; ++i) {
        EXPECT_EQ(model.Slot(i).cx, -1) << i;
        EXPECT_EQ(model.Slot(i).kind, -1) << i;
    }
    EXPECT_EQ(PlaceCircles(40).size(), 33u);
    EXPECT_EQ(model.AllocateSlot(true), std::nullopt);
}

TEST_F(BoardModelTest, PlacingByToolAndButton) {
    struct Case {
        int tool, size;
        bool ownSize;
        BoardObject expected;
    } cases[] = {
        // A circle at (30, 40) reaches to (130, 140).
        {board_tool::kCircle, 100, true, {30, 40, 22, 130, 140, "#y", {}, false}},
        {board_tool::kRectangle, 50, false, {30, 40, 23, 80, 90, "#f", {}, false}},
        // A line waits with its second end at (100, 100).
        {board_tool::kLine, 100, true, {30, 40, -1, 100, 100, "#x", {}, false}},
        // A left click gives a picture its own size, a right click a 50 x 50 box.
        {4, 100, true, {30, 40, 4, 30, 20, "", "/pictures/07/4.bmp", true}},
        {4, 50, false, {30, 40, 4, 50, 50, "", "/pictures/07/4.bmp", true}},
        // A missing picture keeps the box.
        {9, 100, true, {30, 40, 9, 100, 100, "", "/pictures/07/9.bmp", true}},
    };
    for (const Case& c : cases) {
        model.PutObject(5, c.tool, 30, 40, c.size, c.ownSize);
        EXPECT_EQ(model.Slot(5), c.expected) << c.tool << " " << c.size;
    }
}

TEST_F(BoardModelTest, LineEndsAndDirection) {
    struct Case {
        int x2, y2;
        bool orderEnds;
        BoardObject expected;
    } cases[] = {
        {200, 150, true, {100, 100, -1, 200, 150, "#x", {}, false}},
        // Right to left: the click becomes the first end.
        {50, 150, true, {50, 150, -1, 100, 100, "~x", {}, false}},
        {50, 80, true, {50, 80, -1, 100, 100, "#x", {}, false}},
        // The second end above the first.
        {200, 60, true, {100, 100, -1, 200, 60, "~x", {}, false}},
        // A right click completes without ordering the ends.
        {50, 150, false, {100, 100, -1, 50, 150, "#x", {}, false}},
    };
    for (const Case& c : cases) {
        model.PutObject(2, board_tool::kLine, 100, 100, 100, true);
        model.CompleteLine(2, c.x2, c.y2, c.orderEnds);
        EXPECT_EQ(model.Slot(2), c.expected) << c.x2 << "," << c.y2;
    }
}

TEST_F(BoardModelTest, HitTestMarginsAndOrder) {
    model.PutGiven(3, 5, 100, 100, 50, 40, "");      // picture box 100-150 x 100-140
    model.PutGiven(4, 5, 140, 130, 50, 40, "");      // overlaps slot 3's corner
    model.PutGiven(6, -1, 300, 300, 350, 250, "~x"); // rising line (300,300)-(350,250)
    struct Case {
        int px, py;
        std::optional<int> hit;
    } cases[] = {
        {91, 91, 3},
        {90, 120, std::nullopt},
        {120, 90, std::nullopt},
        {159, 100, 3},
        {120, 149, 3},
        {145, 135, 3}, // both boxes: the lower slot wins
        {195, 175, 4},
        {200, 120, std::nullopt},
        // The rising line's extra band between cy and y.
        {320, 245, 6},
        {320, 240, std::nullopt},
        // Empty slots lie at (0, 0) with no size; they are not there to be hit.
        {5, 5, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.HitTest(c.px, c.py), c.hit) << c.px << "," << c.py;

    // Deleting needs the point strictly inside, without margin.
    EXPECT_EQ(model.DeleteHitTest(100, 120), std::nullopt);
    EXPECT_EQ(model.DeleteHitTest(101, 101), 3);
    EXPECT_EQ(model.DeleteHitTest(150, 120), std::nullopt);
}

TEST_F(BoardModelTest, SelectionRectangleAndGeometryFromIt) {
    model.PutGiven(1, 3, 10, 20, 30, 40, "");
    model.PutGiven(2, -1, 10, 90, 60, 30, "#x"); // drawn upwards, not yet marked
    model.PutGiven(3, 22, 5, 6, 70, 80, "#y");
    EXPECT_EQ(model.Select(1), (BoardRect{10, 20, 40, 60}));
    EXPECT_EQ(model.Select(2), (BoardRect{10, 30, 60, 90}));
    EXPECT_EQ(model.Slot(2).btext, "~x");
    EXPECT_FALSE(model.Slot(1).selected);
    EXPECT_EQ(model.Select(3), (BoardRect{5, 6, 70, 80}));

    struct Case {
        std::string btext;
        BoardRect rect;
        bool raise;
        int x, y, cx, cy;
    } cases[] = {
        {"", {-5, 3, 45, 53}, true, 0, 3, 50, 50},
        {"", {-5, 3, 45, 53}, false, -5, 3, 50, 50},
        {"hello", {12, -2, 92, 18}, true, 12, 0, 80, 20},
        {"#f", {20, 30, 120, 90}, true, 20, 30, 120, 90},
        {"#y", {-3, 30, 97, 90}, true, 0, 30, 97, 90},
        {"~x", {20, 30, 80, 90}, true, 20, 90, 80, 30},
    };
    for (const Case& c : cases) {
        BoardObject object;
        object.btext = c.btext;
        BoardModel::TakeGeometry(object, c.rect, c.raise);
        EXPECT_EQ((std::array{object.x, object.y, object.cx, object.cy}),
                  (std::array{c.x, c.y, c.cx, c.cy}))
            << c.btext;
    }
}

// Received coordinates may be anything a peer sends; the rectangle and the geometry taken from it
// stop at the int range instead of wrapping round.
TEST_F(BoardModelTest, FarOffCoordinatesStopAtTheIntRange) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    model.PutGiven(1, 3, 2000000000, -2000000000, 2000000000, -2000000000, "");
    EXPECT_EQ(model.Select(1), (BoardRect{2000000000, -2000000000, kMax, kMin}));

    BoardObject circle;
    circle.btext = "#y";
    BoardModel::TakeGeometry(circle, {kMin, 0, kMax, 10}, false);
    EXPECT_EQ((std::array{circle.x, circle.y, circle.cx, circle.cy}),
              (std::array{kMin, 0, -1, 10})); // left + the clamped width kMax
    BoardObject picture;
    BoardModel::TakeGeometry(picture, {kMin, kMax, kMax, kMin}, false);
    EXPECT_EQ((std::array{picture.cx, picture.cy}), (std::array{kMax, kMax}));
}

// Received boxes reaching past the int range are hit where they really lie.
TEST_F(BoardModelTest, HitTestsOnReceivedBoxesAtTheIntLimits) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    CBaibanMsg record = Untouched(3);
    record.records[1] = {5, 2000000000, 2000000000, kMax, kMax}; // reaches 4147483647
    record.records[2] = {5, kMin, kMin, kMax, kMax};             // reaches -1
    record.records[3] = {5, 5, 5, kMin, kMin};                   // not drawn: kept free
    model.Apply(record);
    struct Case {
        int px, py;
        std::optional<int> hit, deleteHit;
    } cases[] = {
        {2100000000, 2100000000, 1, 1},
        {kMax, kMax, 1, 1},
        {kMin, kMin, 2, std::nullopt}, // on the edge: only the margin holds it
        {-2, -2, 2, 2},
        {-1, -1, 2, std::nullopt},
        {8, 8, 2, std::nullopt}, // the margin reaches to 8
        {9, 9, std::nullopt, std::nullopt},
        {0, kMax, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.HitTest(c.px, c.py), c.hit) << c.px << "," << c.py;
        EXPECT_EQ(model.DeleteHitTest(c.px, c.py), c.deleteHit) << c.px << "," << c.py;
    }
    EXPECT_EQ(model.Select(1), (BoardRect{2000000000, 2000000000, kMax, kMax}));
}

TEST_F(BoardModelTest, ApplyFreesUpdatesOrKeepsEachSlot) {
    model.PutGiven(1, 5, 1, 1, 30, 20, "");
    model.PutGiven(2, 22, 1, 1, 50, 50, "#y");
    model.PutGiven(3, 23, 1, 1, 50, 50, "#f");
    model.PutGiven(4, 23, 1, 1, 50, 50, "#f");
    CBaibanMsg record = Untouched(7);
    record.records[1] = {0, 0, 0, -1, -1};
    record.records[2] = {22, 40, 50, 140, 150};
    record.texts[2] = "#y";
    record.records[3] = {0, 9, 9, 0, 30};  // cx 0: kept
    record.records[4] = {0, 9, 9, -1, 30}; // only one of them -1: kept
    record.records[5] = {12, 60, 70, 30, 20};
    const auto changed = model.Apply(record);

    EXPECT_EQ(model.Cursor(), 7);
    EXPECT_EQ(model.Slot(1), BoardObject{}); // freed, picture released
    EXPECT_EQ(model.Slot(2), (BoardObject{40, 50, 22, 140, 150, "#y", {}, false}));
    EXPECT_EQ(model.Slot(3), (BoardObject{1, 1, 23, 50, 50, "#f", {}, false}));
    EXPECT_EQ(model.Slot(4), (BoardObject{1, 1, 23, 50, 50, "#f", {}, false}));
    EXPECT_EQ(model.Slot(5), (BoardObject{60, 70, 12, 30, 20, "", "/pictures/07/12.bmp", false}));
    EXPECT_EQ(changed, (std::vector<int>{1, 5}));
}

TEST_F(BoardModelTest, PicturesFollowKindChanges) {
    auto apply = [this](int kind, std::string text = {}) {
        CBaibanMsg record = Untouched(1);
        record.records[1] = {kind, 10, 10, 30, 20};
        record.texts[1] = std::move(text);
        return model.Apply(record);
    };
    EXPECT_EQ(apply(5), std::vector<int>{1});
    EXPECT_EQ(model.Slot(1).picture, "/pictures/07/5.bmp");

    // The same kind keeps the loaded picture even from another folder.
    model.SetImageFolder("/pictures/chess");
    EXPECT_TRUE(apply(5).empty());
    EXPECT_EQ(model.Slot(1).picture, "/pictures/07/5.bmp");

    EXPECT_EQ(apply(6), std::vector<int>{1});
    EXPECT_EQ(model.Slot(1).picture, "/pictures/chess/6.bmp");
    // Kind 0 loads picture 20.
    EXPECT_EQ(apply(0), std::vector<int>{1});
    EXPECT_EQ(model.Slot(1).picture, "/pictures/chess/20.bmp");
    // A circle releases the picture.
    EXPECT_EQ(apply(22, "#y"), std::vector<int>{1});
    EXPECT_TRUE(model.Slot(1).picture.empty());
    // Kinds above 25 (text in a high slot) and lines leave the picture alone.
    apply(3);
    EXPECT_TRUE(apply(30, "hi").empty());
    EXPECT_EQ(model.Slot(1).picture, "/pictures/chess/3.bmp");
    EXPECT_EQ(model.Slot(1).kind, 30);
    EXPECT_TRUE(apply(-1, "#x").empty());
}

TEST_F(BoardModelTest, ChessOpeningLeavesTheOuterSlotsFree) {
    model.PutGiven(0, 5, 1, 1, 30, 20, "");
    model.PutGiven(33, 22, 1, 1, 50, 50, "#y");
    model.LayOutChessOpening();
    EXPECT_EQ(model.Cursor(), 32);
    EXPECT_EQ(model.Slot(0), BoardObject{});
    EXPECT_TRUE(model.Slot(33).Free());
    EXPECT_EQ(model.Slot(17),
              (BoardObject{174, 371, 16, 30, 20, "", "/pictures/07/16.bmp", false}));
    // The next objects take slot 33, then 0, then the table is full.
    EXPECT_EQ(model.AllocateSlot(false), 33);
    model.PutObject(33, board_tool::kCircle, 1, 1, 100, true);
    EXPECT_EQ(model.AllocateSlot(false), 0);
    model.PutObject(0, board_tool::kCircle, 1, 1, 100, true);
    EXPECT_EQ(model.AllocateSlot(true), std::nullopt);
}

} // namespace
} // namespace kestrel::test
