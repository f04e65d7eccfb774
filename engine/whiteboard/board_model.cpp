/*
 * Keeps the whiteboard's fixed table of kBoardSlots objects, along with a cursor holding the last
 * slot handed out. Local edits place, select, move and delete objects by slot. Apply overwrites
 * the table from a received CBaibanMsg, and WriteSlot copies one slot back into an outgoing
 * record. Picture objects carry a path built from the picture folder and a number, and their sizes
 * come from the optional sizer. Apply, Restore and ReloadPicture return the slots whose picture
 * changed so the caller can reload them.
 */
#include "engine/whiteboard/board_model.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrel {

namespace {
// Written text is an 80 x 20 box.
constexpr int kTextWidth = 80;
constexpr int kTextHeight = 20;
// The picture number a received kind of 0 loads.
constexpr int kPictureOfKindZero = 20;
// Received kinds up to this one may change a slot's picture.
constexpr int kHighestPictureChangingKind = 25;

// Received coordinates are unbounded: sums and spans are taken in 64 bits and kept in int.
int Clamped(std::int64_t value) {
    // Values are taken in 64 bits, so INT_MAX plus 10 clamps to INT_MAX instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}
int Sum(int a, int b) {
    return Clamped(std::int64_t{a} + b);
}

bool NotDrawn(const BoardObject& object) {
    return !object.Drawn();
}
bool IsFree(const BoardObject& object) {
    return object.Free();
}
} // namespace

// Each entry gives a picture code and an x, y position; LayOutChessOpening puts entry i into slot
// i + 1.
const std::array<ChessPiece, 32> kChessOpening = {{
    {1, 4, 8},      {2, 45, 7},     {3, 48, 87},    {4, 87, 6},    {5, 128, 8},    {6, 168, 7},
    {5, 209, 7},    {4, 248, 8},    {2, 291, 10},   {1, 334, 10},  {3, 293, 87},   {7, 331, 128},
    {7, 248, 125},  {7, 167, 126},  {7, 89, 126},   {7, 10, 129},  {16, 174, 371}, {15, 129, 369},
    {15, 216, 372}, {14, 88, 370},  {14, 256, 370}, {12, 45, 370}, {11, 5, 371},   {13, 45, 291},
    {13, 289, 291}, {12, 295, 370}, {11, 336, 368}, {17, 4, 250},  {17, 88, 248},  {17, 171, 246},
    {17, 247, 249}, {17, 330, 250},
}};

bool IsPictureTool(int tool) {
    return tool >= board_tool::kFirstPicture && tool <= board_tool::kLastPicture;
}

bool IsPlacingTool(int tool) {
    return IsPictureTool(tool) || tool == board_tool::kCircle || tool == board_tool::kRectangle ||
           tool == board_tool::kLine;
}

bool IsBoardTool(int tool) {
    return IsPlacingTool(tool) || tool == board_tool::kText;
}

ObjectShape ShapeOf(std::string_view btext) {
    if (btext.empty())
        return ObjectShape::Picture;
    if (btext == board::kCircleCode)
        return ObjectShape::Circle;
    if (btext == board::kRectangleCode)
        return ObjectShape::Rectangle;
    if (btext == board::kLineCode)
        return ObjectShape::Line;
    if (btext == board::kRisingLineCode)
        return ObjectShape::RisingLine;
    // An empty btext means a picture, the four shape codes mean shapes, and any other text is
    // written text.
    return ObjectShape::Text;
}

BoardModel::BoardModel(PictureSizer sizer) : sizer_(std::move(sizer)) {}

void BoardModel::Reset() {
    slots_.fill(BoardObject{});
    cursor_ = 0;
}

std::vector<int> BoardModel::Restore(const Table& table) {
    std::vector<int> pictureChanged;
    for (int i = 0; i < kBoardSlots; ++i) {
        BoardObject& object = At(i);
        const BoardObject& saved = table.objects[static_cast<std::size_t>(i)];
        // Pictures are compared before the slot is overwritten, so only slots whose path actually
        // differs are reported.
        if (object.picture != saved.picture)
            pictureChanged.push_back(i);
        object = saved;
        object.selected = false;
    }
    cursor_ = table.cursor;
    return pictureChanged;
}

std::filesystem::path BoardModel::PicturePath(int number) const {
    return imageFolder_ / (std::to_string(number) + ".bmp");
}

std::optional<PictureSize> BoardModel::SizeOf(const std::filesystem::path& file) const {
    // Without a sizer every lookup is empty, and callers fall back to their given sizes.
    return sizer_ ? sizer_(file) : std::nullopt;
}

std::optional<int> BoardModel::FirstSlot(int last, bool (*usable)(const BoardObject&)) const {
    for (int i = 0; i <= last; ++i) {
        if (usable(slots_[static_cast<std::size_t>(i)]))
            return i;
    }
    return std::nullopt;
}

std::optional<int> BoardModel::AllocateSlot(bool text) {
    // Only text may be given kLastSlot; every other object searches one slot fewer.
    const int last = text ? kLastSlot : kLastSlot - 1;
    // The cursor advances once per call, even when the slot returned comes from the search. For
    // example, with cursor 5 and slot 6 still drawn, the cursor becomes 6 and the first undrawn
    // slot from 0 is returned.
    if (cursor_ < kLastSlot) {
        ++cursor_;
        // After a deletion below the cursor the next slot may still hold an object; it is
        // never overwritten.
        if (!Slot(cursor_).Drawn())
            return cursor_;
        return FirstSlot(last, NotDrawn);
    }
    // Once the cursor has reached kLastSlot, the first Free slot is used, or none is.
    return FirstSlot(last, IsFree);
}

void BoardModel::SetPicture(BoardObject& object, int number) {
    object.picture = PicturePath(number);
}

void BoardModel::PutObject(int slot, int tool, int x, int y, int size, bool pictureOwnSize) {
    BoardObject& object = At(slot);
    object = BoardObject{};
    object.x = x;
    object.y = y;
    object.cx = size;
    object.cy = size;
    // A picture stays selected after it is placed, while shapes are left unselected below.
    object.selected = true;
    if (IsPictureTool(tool)) {
        object.kind = tool;
        SetPicture(object, tool);
        if (pictureOwnSize) {
            if (const auto own = SizeOf(object.picture)) {
                object.cx = own->width;
                object.cy = own->height;
            }
        }
        return;
    }
    object.selected = false;
    switch (tool) {
    case board_tool::kCircle:
    case board_tool::kRectangle:
        object.btext =
            std::string(tool == board_tool::kCircle ? board::kCircleCode : board::kRectangleCode);
        object.kind = tool == board_tool::kCircle ? board::kCircleKind : board::kRectangleKind;
        // Circles and rectangles keep their far corner in cx and cy, not a size: placing at (10,
        // 20) with size 30 gives cx 40 and cy 50.
        object.cx = x + size;
        object.cy = y + size;
        break;
    default: // the line: its second end is placed by the next click
        object.btext = std::string(board::kLineCode);
        object.kind = board::kLineKind;
        break;
    }
}

void BoardModel::CompleteLine(int slot, int x, int y, bool orderEnds) {
    BoardObject& line = At(slot);
    // With orderEnds the left end becomes the start. A first click at (100, 50) and a second at
    // (40, 80) give x 40, y 80, cx 100 and cy 50, so the line rises.
    if (orderEnds && x < line.x) {
        line.cx = line.x;
        line.cy = line.y;
        line.x = x;
        line.y = y;
    } else {
        line.cx = x;
        line.cy = y;
    }
    // A line whose second end is higher than its first is marked rising, which HitTest and
    // TrackerRectOf treat separately.
    if (line.cy < line.y)
        line.btext = std::string(board::kRisingLineCode);
    line.kind = board::kLineKind;
    line.selected = false;
}

void BoardModel::PutText(int slot, int x, int y, std::string text) {
    BoardObject& object = At(slot);
    object = BoardObject{};
    object.x = x;
    object.y = y;
    object.cx = kTextWidth;
    object.cy = kTextHeight;
    object.btext = std::move(text);
    // A text object's kind is its own slot number.
    object.kind = slot;
    object.selected = true;
}

void BoardModel::PutGiven(int slot, int kind, int x, int y, int cx, int cy, std::string btext) {
    BoardObject& object = At(slot);
    object = BoardObject{};
    object.kind = kind;
    object.x = x;
    object.y = y;
    object.cx = cx;
    object.cy = cy;
    object.btext = std::move(btext);
    // Only a picture, which has an empty btext, gets a path built from its kind.
    if (object.Shape() == ObjectShape::Picture)
        SetPicture(object, kind);
}

std::optional<int> BoardModel::HitTest(int px, int py) const {
    const std::int64_t x = px;
    const std::int64_t y = py;
    for (int i = 0; i < kBoardSlots; ++i) {
        const BoardObject& o = Slot(i);
        // An empty slot sits at (0, 0); a click near the corner must not select and then
        // drag it into a phantom object.
        if (!o.Drawn())
            continue;
        const std::int64_t left = o.x;
        const std::int64_t top = o.y;
        // Horizontally the test spans from x minus kHitMargin to x plus cx plus kHitMargin, with
        // both ends excluded.
        const bool acrossX = left - kHitMargin < x && x < left + o.cx + kHitMargin;
        if (acrossX && top - kHitMargin < y && y < top + o.cy + kHitMargin)
            return i;
        // A rising line is also hit between cy - kHitMargin and y + kHitMargin vertically.
        if (acrossX && o.Shape() == ObjectShape::RisingLine &&
            std::int64_t{o.cy} - kHitMargin < y && y < top + kHitMargin)
            return i;
    }
    return std::nullopt;
}

std::optional<int> BoardModel::DeleteHitTest(int px, int py) const {
    for (int i = 0; i < kBoardSlots; ++i) {
        const BoardObject& o = Slot(i);
        // There is no margin and both ends are excluded, so a slot whose cx or cy is -1, as Delete
        // and Clear leave it, can never match.
        if (o.x < px && px < std::int64_t{o.x} + o.cx && o.y < py && py < std::int64_t{o.y} + o.cy)
            return i;
    }
    return std::nullopt;
}

BoardRect BoardModel::Select(int slot) {
    ClearSelection();
    BoardObject& object = At(slot);
    object.selected = true;
    // Selecting a line whose second end lies above its first marks it as rising, just as
    // CompleteLine does.
    if (object.Shape() == ObjectShape::Line && object.cy < object.y)
        object.btext = std::string(board::kRisingLineCode);
    return TrackerRectOf(object);
}

void BoardModel::ClearSelection() {
    for (BoardObject& object : slots_)
        object.selected = false;
}

BoardRect BoardModel::TrackerRectOf(const BoardObject& o) {
    switch (o.Shape()) {
    case ObjectShape::RisingLine:
        // A rising line stores y below cy, so the rectangle takes cy as its top. x 10, y 80, cx
        // 100, cy 50 gives {10, 50, 100, 80}.
        return {o.x, o.cy, o.cx, o.y};
    case ObjectShape::Line:
    case ObjectShape::Circle:
    case ObjectShape::Rectangle:
        return {o.x, o.y, o.cx, o.cy};
    case ObjectShape::Picture:
    case ObjectShape::Text:
        break;
    }
    // Pictures and text store a size, so right and bottom are sums, clamped against overflow.
    return {o.x, o.y, Sum(o.x, o.cx), Sum(o.y, o.cy)};
}

void BoardModel::TakeGeometry(BoardObject& o, const BoardRect& rect, bool raiseBelowOne) {
    const auto raised = [raiseBelowOne](int value) {
        // With raiseBelowOne, a left or top below 1 becomes 0. The far ends are still computed
        // from the unadjusted rectangle.
        return raiseBelowOne && value < 1 ? 0 : value;
    };
    const int width = Clamped(std::llabs(std::int64_t{rect.right} - rect.left));
    const int height = Clamped(std::llabs(std::int64_t{rect.bottom} - rect.top));
    switch (o.Shape()) {
    case ObjectShape::RisingLine:
        o.x = raised(rect.left);
        // This reverses TrackerRectOf: {10, 50, 100, 80} gives height 30, y 80, cx 100 and cy 50.
        o.y = Sum(rect.top, height);
        o.cx = Sum(rect.left, width);
        o.cy = rect.top;
        return;
    case ObjectShape::Line:
    case ObjectShape::Circle:
    case ObjectShape::Rectangle:
        o.x = raised(rect.left);
        o.y = raised(rect.top);
        o.cx = Sum(rect.left, width);
        o.cy = Sum(rect.top, height);
        return;
    case ObjectShape::Picture:
    case ObjectShape::Text:
        o.x = raised(rect.left);
        o.y = raised(rect.top);
        o.cx = width;
        o.cy = height;
        return;
    }
}

void BoardModel::TakeGeometry(int slot, const BoardRect& rect) {
    // The public overload always applies the below-one rule.
    TakeGeometry(At(slot), rect, true);
}

void BoardModel::Delete(int slot) {
    BoardObject& object = At(slot);
    object = BoardObject{};
    // A deleted slot gets sizes of -1, the same mark Apply reads as a cleared slot. The cursor
    // steps back by one but never below kNoSlotHandedOut.
    object.cx = -1;
    object.cy = -1;
    object.kind = 0;
    cursor_ = std::max(cursor_ - 1, kNoSlotHandedOut);
}

void BoardModel::Clear() {
    for (BoardObject& object : slots_) {
        object = BoardObject{};
        object.cx = -1;
        object.cy = -1;
    }
    cursor_ = 0;
}

void BoardModel::LayOutChessOpening() {
    // Slots 0 and kLastSlot are emptied and the pieces fill slots 1 to 32. The cursor is set to
    // 32, so the next allocation continues after the pieces.
    for (const int empty : {0, kLastSlot})
        At(empty) = BoardObject{};
    for (std::size_t i = 0; i < kChessOpening.size(); ++i) {
        const ChessPiece& piece = kChessOpening[i];
        BoardObject& object = At(static_cast<int>(i) + 1);
        object = BoardObject{};
        object.kind = piece.code;
        object.x = piece.x;
        object.y = piece.y;
        SetPicture(object, piece.code);
        const auto own = SizeOf(object.picture);
        // When no size is known, each piece falls back to kFallbackPieceSize in both directions.
        object.cx = own ? own->width : kFallbackPieceSize;
        object.cy = own ? own->height : kFallbackPieceSize;
    }
    cursor_ = static_cast<int>(kChessOpening.size());
}

std::vector<int> BoardModel::Apply(const CBaibanMsg& record) {
    // A cursor from the network is data: one outside the table makes the next allocation
    // search for the first free slot instead of indexing with it.
    cursor_ = ValidLastSlot(record.lastSlot) ? record.lastSlot : kLastSlot;
    std::vector<int> pictureChanged;
    for (int i = 0; i < kBoardSlots; ++i) {
        const BoardSlot& r = record.records[static_cast<std::size_t>(i)];
        BoardObject& object = At(i);
        // A slot that is -1 in both sizes is cleared, and it is reported when it held a picture.
        if (r.cx == -1 && r.cy == -1) {
            if (!object.picture.empty())
                pictureChanged.push_back(i);
            object = BoardObject{};
            continue;
        }
        // Any other non-positive size leaves the whole slot untouched, its kind included.
        if (r.cx <= 0 || r.cy <= 0)
            continue;
        object.x = r.x;
        object.y = r.y;
        object.cx = r.cx;
        object.cy = r.cy;
        object.btext = record.texts[static_cast<std::size_t>(i)];
        // The picture follows the kind this slot showed; an unchanged kind keeps its picture
        // even when the picture folder changed meanwhile.
        if (r.kind >= 0 && r.kind <= kHighestPictureChangingKind && r.kind != object.kind) {
            const std::filesystem::path before = std::move(object.picture);
            object.picture.clear();
            if (r.kind <= board_tool::kLastPicture)
                SetPicture(object, r.kind == 0 ? kPictureOfKindZero : r.kind);
            if (object.picture != before || !before.empty())
                pictureChanged.push_back(i);
        }
        // Kinds outside that range, or an unchanged kind, update only the kind number and leave
        // the picture alone.
        object.kind = r.kind;
        object.selected = false;
    }
    return pictureChanged;
}

std::vector<int> BoardModel::ReloadPicture(int number) {
    std::vector<int> reloaded;
    for (int i = 0; i < kBoardSlots; ++i) {
        BoardObject& object = At(i);
        // Every slot whose kind equals the number has its path rebuilt and is reported, so that
        // its picture is reloaded.
        if (object.kind == number) {
            SetPicture(object, number);
            reloaded.push_back(i);
        }
    }
    return reloaded;
}

void BoardModel::WriteSlot(int slot, CBaibanMsg& record) const {
    const BoardObject& object = Slot(slot);
    // The slot is written with kind, x, y, cx and cy in that order, and its text at the same
    // index.
    record.records[static_cast<std::size_t>(slot)] = {object.kind, object.x, object.y, object.cx,
                                                      object.cy};
    record.texts[static_cast<std::size_t>(slot)] = object.btext;
}

} // namespace kestrel
