// The room's text connection: CMsg records to and from the server on the room's text port. It
// sends the enter record on connect and the leave record on close, and hands every whole
// record it receives to the room logic.
#pragma once

#include "protocol/core/msg.h"
#include "protocol/core/record_decoder.h"

#include <QObject>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
class PromptPort;
class SessionHooks;
class SubsystemHooks;
class TextChannelListener;
struct SessionState;

class TextChannel : public QObject {
    Q_OBJECT
public:
    TextChannel(SessionState& state, PromptPort& prompts, TextChannelListener& listener,
                SubsystemHooks& subsystems, SessionHooks& hooks, EngineClock& clock,
                QObject* parent = nullptr);
    ~TextChannel() override;

    // How long one connection attempt may take before it counts as failed.
    void SetConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }

    // Connects to the text port of the chosen room, asking whether to retry while it fails,
    // then sends the enter record. False when the user gave up.
    bool Connect(const std::string& ownFullName, const std::string& server, int portOffset);
    bool IsOpen() const { return socket_ != nullptr; }

    // Sends one record as it stands; does nothing once a send has failed or the channel is
    // closed.
    void SendRecord(const CMsg& record);
    // Sends `record` as command `command` with a header from the own full name and entry level.
    void SendCommand(CMsg record, char command);

    // Sends the leave record when the server had confirmed our entry, then closes.
    void Close();
    // Closes without sending anything.
    void TearDown();

private:
    void OnReadyRead();
    void OnConnectionLost();
    void FailReceive();
    void DeleteSocket();

    SessionState& state_;
    PromptPort& prompts_;
    TextChannelListener& listener_;
    SubsystemHooks& subsystems_;
    SessionHooks& hooks_;
    EngineClock& clock_;
    int connectTimeoutMs_ = 10000;

    QTcpSocket* socket_ = nullptr;
    bool writerOk_ = false;
    bool receiveFailed_ = false;
    RecordDecoder<CMsg> decoder_;
    // Received records are decoded here, never into a record that is sent.
    CMsg received_;
};

} // namespace kestrel
