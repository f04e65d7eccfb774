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
struct Invalid {
    std::string message;
};

using Command = std::variant<ChatLine, AddressTo, SetWhisper, SetFilter, SetAction, SetColour, Who,
                             Help, Quit, Admin, RoomSettings, Invalid>;

// Parses one line (UTF-8). Arguments are separated by blanks; a double-quoted argument may hold
// blanks, and "" is an empty one. The last argument of /kick and /warn takes the rest of the
// line.
Command ParseCommand(const std::string& line);

} // namespace kestrel::cli
