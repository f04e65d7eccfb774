/*
 * Tracks whether this client holds the whiteboard right and keeps the roster's holder mark in step
 * with the server's answers. Request and GiveUp send text-channel commands through the link. The
 * held flag changes only through GiveUp, DropLocally and the server's commands, and Set emits
 * changed only when the flag actually flips.
 */
#include "engine/whiteboard/board_right.h"

#include "engine/chat/roster.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "protocol/whiteboard/board_msg.h"

namespace kestrel {

BoardRight::BoardRight(SessionState& state, SessionLink& link, Roster& roster, QObject* parent)
    : QObject(parent), state_(state), link_(link), roster_(roster) {}

// A request leaves the flag alone; it becomes true only when a granted command later reaches
// Command.
void BoardRight::Request() {
    if (held_)
        return;
    CMsg request;
    request.from = state_.ownFullName;
    link_.SendCommand(request, board_command::kRequest);
}

void BoardRight::GiveUp() {
    if (!held_)
        return;
    CMsg giveUp;
    giveUp.from = state_.ownFullName;
    link_.SendCommand(giveUp, board_command::kGiveUp);
    Set(false);
}

void BoardRight::DropLocally() {
    Set(false);
}

// Granted and held-by-other both mark the named user as holder. Released only updates that user's
// image and reports an empty holder. Any other command is ignored.
void BoardRight::Command(char command, const std::string& name, int image) {
    switch (command) {
    case board_command::kGranted:
        Set(true);
        roster_.MarkHolder(name, HolderSlot::WhiteboardRight, image);
        emit holderChanged(name);
        return;
    case board_command::kHeldByOther:
        Set(false);
        roster_.MarkHolder(name, HolderSlot::WhiteboardRight, image);
        emit holderChanged(name);
        return;
    case board_command::kReleased:
        Set(false);
        roster_.SetUserImage(name, image);
        emit holderChanged({});
        return;
    default:
        return;
    }
}

void BoardRight::Set(bool held) {
    if (held_ == held)
        return;
    held_ = held;
    emit changed(held);
}

} // namespace kestrel
