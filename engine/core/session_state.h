// The state of one visit to a room, shared by the session (channels, login, room entry) and the
// room logic (roster, chat, administration). Reset by ResetSession at the start of a visit.
#pragma once

#include "engine/core/link_security.h"
#include "protocol/core/room_table.h"

#include <string>

namespace kestrel {

struct SessionState {
    // Built at login (image, grade, "001", name) and given a level suffix at room entry.
    std::string ownFullName;
    // The name typed at login.
    std::string loginName;
    // "(" + level name + ")" or empty.
    std::string levelSuffixText;
    // Level in the current room; changed by a level-change command about the own user.
    int ownLevel = 0;
    // The level the room table gave at entry; command headers carry this one.
    int entryLevel = 0;
    int grade = 0;
    int roomIndex = -1;
    std::string roomName;
    std::string serverAddress;
    int portOffset = 0;
    // Plain or TLS, for every channel of the visit.
    LinkSecurity link;
    // "%H:%M:%S" of the moment the text channel opened; identifies the own enter record.
    std::string loginTime;

    bool enterConfirmed = false;
    bool expelled = false;
    bool serverClosing = false;

    RoomTables rooms;
    int serverLimit = 0;

    // The own display name as the room logic compares it: the full name without its first seven
    // bytes and without a level suffix.
    std::string OwnName() const;
};

} // namespace kestrel
