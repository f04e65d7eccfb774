// CBaibanMsg, the whiteboard record: every one of the 34 object slots at once, with a type
// that says what the record is for.
#pragma once

#include "protocol/core/msg.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

inline constexpr int kBoardSlots = 34;
// A record's `lastSlot` is the slot allocated last, or -1 for none; anything else is no slot.
inline constexpr bool ValidLastSlot(std::int32_t lastSlot) {
    return lastSlot >= -1 && lastSlot < kBoardSlots;
}

struct BoardSlot {
    std::int32_t kind = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

namespace board {
// Message types.
inline constexpr std::string_view kJoin = "1";
inline constexpr std::string_view kLeave = "0";
inline constexpr std::string_view kEdit = "250";
inline constexpr std::string_view kStartWhiteboard = "KJbaiban";
inline constexpr std::string_view kStartChess = "zhongguoxiangqi";
inline constexpr std::string_view kChessOpening = "KJzhongguoxiangqi";
// Every local edit marks byte 3 of the header with this.
inline constexpr std::size_t kEditMarkIndex = 3;
inline constexpr char kEditMark = 'z';
// An object's text (btext) names its shape; any other text is written text, and an empty one
// is a picture.
inline constexpr std::string_view kCircleCode = "#y";
inline constexpr std::string_view kRectangleCode = "#f";
inline constexpr std::string_view kLineCode = "#x";
// A line whose second end lies above its first.
inline constexpr std::string_view kRisingLineCode = "~x";
// Object kinds besides picture numbers 1-20 and the slot number of written text.
inline constexpr std::int32_t kCircleKind = 22;
inline constexpr std::int32_t kRectangleKind = 23;
inline constexpr std::int32_t kLineKind = -1;
// boardName of the chess board.
inline constexpr std::string_view kChessBoardName = kStartChess;
} // namespace board

// Text-channel commands of the whiteboard.
namespace board_command {
inline constexpr char kRequest = 'b';     // a client asks for the right
inline constexpr char kGiveUp = 'c';      // the holder gives it up
inline constexpr char kGranted = 'd';     // to the new holder
inline constexpr char kReleased = 'e';    // to the room: the named user no longer holds it
inline constexpr char kHeldByOther = 'f'; // to the others: the named user holds it
inline constexpr char kPictures = 'A';    // the room's whiteboard pictures
} // namespace board_command

struct CBaibanMsg {
    HeaderArea header;
    std::int32_t lastSlot;
    std::string type;
    std::int32_t changed;
    std::array<BoardSlot, kBoardSlots> records;
    std::array<std::string, kBoardSlots> texts;

    CBaibanMsg() { Reset(); }
    void Reset();

    template <class Archive> void Serialize(Archive& ar) {
        ar.FixedArea(header);
        ar.I32(lastSlot);
        ar.String(type);
        ar.U16(changed);
        for (int i = 0; i < kBoardSlots; ++i) {
            BoardSlot& slot = records[i];
            ar.I32(slot.kind);
            ar.I32(slot.x);
            ar.I32(slot.y);
            ar.I32(slot.cx);
            ar.I32(slot.cy);
            ar.String(texts[i]);
        }
    }
};

} // namespace kestrel
