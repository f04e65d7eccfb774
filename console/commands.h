// One line typed into the console client, parsed.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kestrel::cli {

struct ChatLine {
    std::string text;
};
struct AddressTo {
    std::string name; // empty: everybody
};
struct SetWhisper {
    bool on;
};
struct SetFilter {
    bool on;
};
struct SetAction {
    int index; // -1: list the actions
};
struct SetColour {
    int red, green, blue;
};
struct Who {};
struct Help {};
struct Quit {};
enum class AdminVerb { Kick, Warn, Host, Manager, Unmanager };
struct Admin {
    AdminVerb verb;
    std::string name;
    std::string text; // reason or warning
};
struct RoomSettings {
    std::string name;
    std::string password;
    std::string limit;
};
enum class BoardVerb { Open, Close, Take, Give, Add, Delete, Send, Plain, Chess, Opening, Show };
struct Board {
    BoardVerb verb;
    int tool = 0; // add: 1-20 picture, 22 circle, 23 rectangle, 24 line, 25 text
    int x = 0, y = 0, cx = 0, cy = 0;
    int slot = 0;     // delete
    std::string text; // add: the written text of tool 25
};
// The main window's voice and video controls.
enum class MediaVerb { Talk, Untalk, Mute, Video, HideVideo };
struct MediaControl {
    MediaVerb verb;
    bool on = false; // /mute, /video, /hidevideo
};
struct Invalid {
    std::string message;
};

using Command = std::variant<ChatLine, AddressTo, SetWhisper, SetFilter, SetAction, SetColour, Who,
                             Help, Quit, Admin, RoomSettings, Board, MediaControl, Invalid>;

// Parses one line (UTF-8). Arguments are separated by blanks; a double-quoted argument may hold
// blanks, and "" is an empty one. The last argument of /kick and /warn takes the rest of the
// line.
Command ParseCommand(const std::string& line);

} // namespace kestrel::cli
