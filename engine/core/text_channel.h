// The room's text connection: CMsg records to and from the server on the room's text port. It
// sends the enter record on connect and the leave record on close, and hands every whole
// record it receives to the room logic.
#pragma once

#include "engine/core/connect_attempt.h"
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

    // Starts connecting to the text port of the chosen room, asking whether to retry while
    // an attempt fails; once connected it sends the enter record. connectFinished follows.
    void Connect(const std::string& ownFullName, const std::string& server, int portOffset);
    bool IsOpen() const { return socket_ != nullptr; }
    bool IsConnecting() const { return connect_.Running(); }

    // Sends one record as it stands; does nothing once a send has failed or the channel is
    // closed.
    void SendRecord(const CMsg& record);
    // Sends `record` as command `command` with a header from the own full name and entry level.
    void SendCommand(CMsg record, char command);

    // Sends the leave record when the server had confirmed our entry, then closes without
    // waiting for the server to close its end.
    void Close();
    // Closes without sending anything.
    void TearDown();

signals:
    // Connected with the enter record sent, or (false) the user answered No to the retry.
    void connectFinished(bool connected);
    void connectingChanged(bool connecting);

private:
    void Opened(QTcpSocket* socket);
    void OnReadyRead();
    void OnConnectionLost();
    void FailReceive();
    // Stops any connecting and lets the socket go: gracefully, or at once when `abort`.
    void Release(bool abort);

    SessionState& state_;
    TextChannelListener& listener_;
    SubsystemHooks& subsystems_;
    SessionHooks& hooks_;
    EngineClock& clock_;

    RetriedConnect connect_;
    std::string server_;
    int portOffset_ = 0;

    QTcpSocket* socket_ = nullptr;
    bool writerOk_ = false;
    bool receiveFailed_ = false;
    // A record is being handed to the room logic, which may hold a modal prompt open.
    bool dispatching_ = false;
    // The connection went while a record was being dispatched.
    bool lossPending_ = false;
    // Closed during a dispatch: deleted once the socket's read notification is over.
    QTcpSocket* retired_ = nullptr;
    RecordDecoder<CMsg> decoder_;
    // Received records are decoded here, never into a record that is sent.
    CMsg received_;
};

} // namespace kestrel
