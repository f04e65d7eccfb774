// What the room logic (dispatch, chat, administration) asks of the session that owns the text
// channel. The session implements it; tests use a recording fake.
#pragma once

#include "protocol/core/msg.h"

namespace kestrel {

enum class SessionEnd {
    ServerStopped, // command '9'
    Expelled,      // command '0'
};

class SessionLink {
public:
    virtual ~SessionLink() = default;

    // Encodes and sends one record as it stands. Callers build every record from Clear values
    // plus the fields they set, so nothing received ever rides along.
    virtual void SendRecord(const CMsg& record) = 0;
    // Sends `record` as control command `command`: the header carries the own full name and the
    // level the room table gave at entry. Nothing is sent while the own full name is shorter
    // than four bytes.
    virtual void SendCommand(CMsg record, char command) = 0;
    // Closes the text channel without sending anything (the closing rules of dispatch).
    virtual void TearDownTextChannel() = 0;
    // Ends the session after the message box the caller has already shown.
    virtual void EndSession(SessionEnd reason) = 0;
};

} // namespace kestrel

namespace kestrel {

// What the session's text channel hands to the room logic. The room logic implements it;
// session tests use a recording fake.
class TextChannelListener {
public:
    virtual ~TextChannelListener() = default;

    // One whole record as received, in order.
    virtual void RecordReceived(CMsg record) = 0;
    // The connection failed or broke the format while a record was being received: nothing is
    // dispatched; the listener shows its lines and applies the closing rules.
    virtual void ReceiveFailed() = 0;
    // A send failed; later sends are dropped.
    virtual void SendFailed() = 0;
    // The 12-second rate window ticked.
    virtual void RateWindowTick() = 0;
};

} // namespace kestrel
