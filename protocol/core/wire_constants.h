// The text channel's vocabulary, shared by client and server: the command chars a record's
// header carries and the record types that mark notices rather than chat.
#pragma once

#include <string_view>

namespace kestrel {

namespace command {
// Moderation. '0' goes from a moderator to the server and on to the expelled user alone; the
// others learn of it through '1'.
inline constexpr char kExpel = '0';
inline constexpr char kExpelled = '1';
inline constexpr char kWarn = '2';
inline constexpr char kSetManager = '3';
inline constexpr char kSetHost = '4';
inline constexpr char kRoomSettings = '7';
inline constexpr char kServerStops = '9';
// File sharing: a file is ready for download; a client announces an upload and the server
// gives the go-ahead with the same char.
inline constexpr char kFileOffered = '5';
inline constexpr char kUpload = '6';
// Whiteboard: the picture list check, and the right asked for, given up, granted to us, freed
// and granted to another user.
inline constexpr char kBoardPictures = 'A';
inline constexpr char kBoardRightRequest = 'b';
inline constexpr char kBoardRightGiveUp = 'c';
inline constexpr char kBoardRightGranted = 'd';
inline constexpr char kBoardRightFreed = 'e';
inline constexpr char kBoardRightToOther = 'f';
// Voice floor, in the same pattern.
inline constexpr char kFloorRequest = 'v';
inline constexpr char kFloorGiveUp = 'w';
inline constexpr char kFloorGranted = 'x';
inline constexpr char kFloorToOther = 'y';
inline constexpr char kFloorFreed = 'h';
// Servers send these; a client does nothing with them, but they still end the record's
// handling.
inline constexpr std::string_view kNoAction = "ui";
} // namespace command

namespace record_type {
// Chat lines carry their action number (0 or more); notices carry a negative type.
inline constexpr std::string_view kEnter = "-1";
inline constexpr std::string_view kLeave = "-2";
inline constexpr std::string_view kServerClosing = "-3";
// Clears the receiver's server-closing flag; the server sends it, with the closing mark, to
// refuse a name that is already in a room.
inline constexpr std::string_view kNameInUse = "-5";
// Someone was thrown out by the server.
inline constexpr std::string_view kThrownOut = "-7";
} // namespace record_type

} // namespace kestrel
