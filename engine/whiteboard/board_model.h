// The whiteboard's object table: 34 slots of pictures, circles, rectangles, lines and written
// text, the allocation cursor that hands out slots, hit testing, the selection rectangle's
// geometry, and the rules that rebuild the table from a received record. Pictures are kept as
// the file they come from; a view loads them when told a slot's picture changed.
#pragma once

#include "platform/picture_size.h"
#include "protocol/whiteboard/board_msg.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Tools of the whiteboard window: the picture buttons give 1-20, then these.
namespace board_tool {
inline constexpr int kNone = 0;
inline constexpr int kFirstPicture = 1;
inline constexpr int kLastPicture = 20;
inline constexpr int kCircle = 22;
inline constexpr int kRectangle = 23;
inline constexpr int kLine = 24;
inline constexpr int kText = 25;
} // namespace board_tool

bool IsPictureTool(int tool);
// The tools that place an object with a click (pictures, circle, rectangle, line).
bool IsPlacingTool(int tool);
bool IsBoardTool(int tool);

enum class ObjectShape { Picture, Circle, Rectangle, Line, RisingLine, Text };
ObjectShape ShapeOf(std::string_view btext);

struct BoardObject {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t kind = -1;
    // Pictures and text: width and height. Shapes and lines: the far corner or second end.
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::string btext;
    // The file the slot's picture was loaded from; empty when it has none.
    std::filesystem::path picture;
    bool selected = false;

    bool Drawn() const { return cx > 0 && cy > 0; }
    bool Free() const { return cx == 0 && cy == 0; }
    ObjectShape Shape() const { return ShapeOf(btext); }
    bool operator==(const BoardObject&) const = default;
};

// Left, top, right, bottom in view coordinates.
struct BoardRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const BoardRect&) const = default;
};

// The own size of a picture file; nothing when it cannot be read.
using PictureSizer = std::function<std::optional<PictureSize>(const std::filesystem::path&)>;

// One piece of the chess opening: its code (the object kind and picture number) and the
// top-left corner of its picture. Slots 1 to 32 take the pieces in this order.
struct ChessPiece {
    int code;
    int x;
    int y;
};
extern const std::array<ChessPiece, 32> kChessOpening;

class BoardModel {
public:
    // The drawing view's logical size.
    static constexpr int kViewWidth = 500;
    static constexpr int kViewHeight = 400;
    // A click this close to an object's box still hits it.
    static constexpr int kHitMargin = 10;
    // The highest slot the cursor hands out; pictures and shapes never get the last slot from
    // the free-slot search, text may.
    static constexpr int kLastSlot = kBoardSlots - 1;
    // The lowest cursor: the next allocation hands out slot 0. The cursor stays within this
    // and kLastSlot, whatever is received.
    static constexpr int kNoSlotHandedOut = -1;
    // A chess piece whose picture cannot be read gets this size, so it stays visible and
    // selectable.
    static constexpr int kFallbackPieceSize = 40;

    explicit BoardModel(PictureSizer sizer);

    // Every slot free, cursor 0.
    void Reset();

    // The table and its cursor as a whole, to be put back later.
    struct Table {
        std::array<BoardObject, kBoardSlots> objects;
        int cursor = 0;
    };
    Table Saved() const { return {slots_, cursor_}; }
    // Puts a saved table back with nothing selected; returns the slots whose picture changed.
    std::vector<int> Restore(const Table& table);

    const std::array<BoardObject, kBoardSlots>& Slots() const { return slots_; }
    const BoardObject& Slot(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
    // intarrypic: the highest slot the cursor handed out.
    int Cursor() const { return cursor_; }

    // Where picture number N comes from.
    void SetImageFolder(std::filesystem::path folder) { imageFolder_ = std::move(folder); }
    const std::filesystem::path& ImageFolder() const { return imageFolder_; }
    // imageFolder + N + ".bmp".
    std::filesystem::path PicturePath(int number) const;
    std::optional<PictureSize> SizeOf(const std::filesystem::path& file) const;

    // The slot for a new object, or nothing when the table is full. `text` widens the search
    // for a free slot to the last slot.
    std::optional<int> AllocateSlot(bool text);

    // A new object of tool 1-24 in `slot` with its corner at (x, y) and a box of `size` x
    // `size`: a picture takes its own size when `pictureOwnSize`, shapes get their far corner
    // `size` away, a line waits for its second end there. Pictures start selected.
    void PutObject(int slot, int tool, int x, int y, int size, bool pictureOwnSize);
    // The pending line in `slot` gets its second end (x, y). With `orderEnds` a click left of
    // the first end swaps the ends so that the first end is the left one.
    void CompleteLine(int slot, int x, int y, bool orderEnds);
    // Written text in `slot`: an 80 x 20 box at (x, y), kind = the slot number, selected.
    void PutText(int slot, int x, int y, std::string text);
    // An object with its geometry given as is (the console's way to add one).
    void PutGiven(int slot, int kind, int x, int y, int cx, int cy, std::string btext);

    // The first drawn slot whose box, widened by the hit margin, holds the point.
    std::optional<int> HitTest(int px, int py) const;
    // The first slot whose box strictly holds the point, without margin (deleting).
    std::optional<int> DeleteHitTest(int px, int py) const;
    // Selects `slot` alone and returns its selection rectangle; a line drawn upwards becomes
    // a "~x" line first.
    BoardRect Select(int slot);
    void ClearSelection();
    // The selection rectangle of an object.
    static BoardRect TrackerRectOf(const BoardObject& object);
    // The geometry an object takes from a selection rectangle. `raiseBelowOne` makes x and y
    // below 1 zero (the end of a drag does, painting during one does not).
    static void TakeGeometry(BoardObject& object, const BoardRect& rect, bool raiseBelowOne);
    void TakeGeometry(int slot, const BoardRect& rect);

    // Empties an object as the delete command does (cx = cy = -1, kind 0) and lowers the
    // cursor by one, not below kNoSlotHandedOut.
    void Delete(int slot);
    // Every slot emptied to cx = cy = -1, kind -1; cursor 0.
    void Clear();
    // Slots 0 and 33 free, slots 1-32 the chess pieces of the opening with their pictures'
    // own sizes; cursor 32.
    void LayOutChessOpening();

    // Rebuilds the table from a received record: the cursor takes lastSlot (kLastSlot when it
    // lies outside kNoSlotHandedOut-kLastSlot), each slot is freed, updated or left alone. Returns
    // the slots whose picture changed.
    std::vector<int> Apply(const CBaibanMsg& record);
    // Every object showing picture N loads it again; returns those slots.
    std::vector<int> ReloadPicture(int number);

    // Writes slot `slot` into a record's records and texts.
    void WriteSlot(int slot, CBaibanMsg& record) const;

private:
    BoardObject& At(int slot) { return slots_.at(static_cast<std::size_t>(slot)); }
    std::optional<int> FirstSlot(int last, bool (*usable)(const BoardObject&)) const;
    void SetPicture(BoardObject& object, int number);

    PictureSizer sizer_;
    std::array<BoardObject, kBoardSlots> slots_;
    int cursor_ = 0;
    std::filesystem::path imageFolder_;
};

} // namespace kestrel
