/*
 * Builds the pieces of one room visit and forwards the text channel's callbacks to them. Records
 * and receive or send failures go to the dispatcher, while rate ticks and session resets go to the
 * composer and the whiteboard. Roster clicks are looked up by row index before reaching the
 * composer or administration.
 */
#include "engine/room/room.h"

#include "engine/chat/actions.h"
#include "engine/core/session_state.h"

namespace kestrel {

Room::Room(SessionState& state, SessionLink& link, PromptPort& prompt, SubsystemHooks& hooks,
           EngineClock& clock)
    : state_(state), whiteboard_(state, link, prompt, roster_, clock),
      media_(state, link, prompt, roster_, clock),
      files_(state, link, prompt, clock, whiteboard_, media_, display_),
      hooks_(hooks, whiteboard_, media_, files_), composer_(state, link, prompt),
      display_(state, hooks_), administration_(state, link, prompt, roster_),
      dispatcher_(state, link, prompt, hooks_, roster_, composer_, display_) {}

void Room::RecordReceived(CMsg record) {
    dispatcher_.Dispatch(std::move(record));
}

void Room::ReceiveFailed() {
    dispatcher_.ReceiveFailed();
}

void Room::SendFailed() {
    dispatcher_.SendFailed();
}

void Room::RateWindowTick() {
    composer_.RateWindowTick();
    // The composer and the whiteboard each keep their own send counter, and both are cleared on
    // the same tick.
    whiteboard_.RateWindowTick();
}

void Room::ResetSession() {
    composer_.ResetSession();
    whiteboard_.ResetSession();
}

void Room::RowClicked(std::size_t row) {
    // A row past the end is ignored; otherwise that row's text becomes the target.
    if (row < roster_.Rows().size())
        composer_.PickTarget(roster_.Rows()[row].text);
}

std::vector<AdminMenuEntry> Room::RowRightClicked(std::size_t row) {
    // A row past the end, or a user that Administration will not select, gives an empty menu.
    // Otherwise the menu entries depend on our own level.
    if (row >= roster_.Rows().size() || !administration_.SelectUser(roster_.Rows()[row].text))
        return {};
    return AdminMenu(state_.ownLevel);
}

std::vector<std::string> Room::ActionNames() {
    std::vector<std::string> names;
    // One name is produced for each action index, from 0 to kActionCount - 1.
    for (int i = 0; i < kActionCount; ++i)
        names.push_back(ActionName(i));
    return names;
}

} // namespace kestrel
