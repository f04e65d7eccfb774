// Every record received on the text channel passes through here, in one fixed order: header
// commands, user lists, notices and chat, roster and target-list upkeep, closing rules.
#pragma once

#include "protocol/core/msg.h"

namespace kestrel {

struct SessionState;
class SessionLink;
class PromptPort;
class SubsystemHooks;
class Roster;
class ChatComposer;
class ChatDisplay;

class Dispatcher {
public:
    Dispatcher(SessionState& state, SessionLink& link, PromptPort& prompt, SubsystemHooks& hooks,
               Roster& roster, ChatComposer& composer, ChatDisplay& display);

    void Dispatch(CMsg record);
    // The connection broke while a record was being received: nothing is dispatched; the
    // closing rules decide how the channel ends.
    void ReceiveFailed();
    void SendFailed();

private:
    // True when a header command consumed the record.
    bool HandleCommand(CMsg& record);
    void StoreUserList(const CMsg& record);
    void UpdateRosterAndTargets(const CMsg& record);
    void ApplyClosingRules(const CMsg& record);
    void ServerClosed();

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompt_;
    SubsystemHooks& hooks_;
    Roster& roster_;
    ChatComposer& composer_;
    ChatDisplay& display_;
};

} // namespace kestrel
