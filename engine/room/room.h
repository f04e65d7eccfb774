// The room logic of one visit: what the session hands every received record to, and what a
// view (console or desktop) drives and observes. Views read the pieces and connect to their
// signals: roster rows (Roster::changed), target list, input and options
// (ChatComposer::targetsChanged, inputChanged, optionsChanged), chat display
// (ChatDisplay::segmentAppended, trimmed).
#pragma once

#include "engine/chat/administration.h"
#include "engine/chat/chat_composer.h"
#include "engine/chat/chat_display.h"
#include "engine/chat/roster.h"
#include "engine/core/session_link.h"
#include "engine/room/dispatch.h"

#include <string>
#include <vector>

namespace kestrel {

class Room : public TextChannelListener {
public:
    Room(SessionState& state, SessionLink& link, PromptPort& prompt, SubsystemHooks& hooks);

    void RecordReceived(CMsg record) override;
    void ReceiveFailed() override;
    void SendFailed() override;
    void RateWindowTick() override;

    // Back to the start of a visit: target list "所有人", action 0, default colour, counters.
    void ResetSession();

    // A roster row was clicked: its user becomes the addressee.
    void RowClicked(std::size_t row);
    // A roster row was right-clicked: the administration menu to show (empty: show none).
    std::vector<AdminMenuEntry> RowRightClicked(std::size_t row);

    // The action list's entries, index 0-32.
    static std::vector<std::string> ActionNames();

    Roster& roster() { return roster_; }
    ChatComposer& composer() { return composer_; }
    ChatDisplay& display() { return display_; }
    Administration& administration() { return administration_; }

private:
    SessionState& state_;
    Roster roster_;
    ChatComposer composer_;
    ChatDisplay display_;
    Administration administration_;
    Dispatcher dispatcher_;
};

} // namespace kestrel
