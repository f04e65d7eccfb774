// The room's whiteboard connection: CBaibanMsg records to and from the server on the room's
// whiteboard port, with the send rate window the chat shares. It exists while the whiteboard
// window is open.
#pragma once

#include "engine/core/connect_attempt.h"
#include "protocol/core/record_decoder.h"
#include "protocol/whiteboard/board_msg.h"

#include <QObject>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
struct LinkSecurity;
class PromptPort;

class BoardChannel : public QObject {
    Q_OBJECT
public:
    // More sends than this within one rate window are refused.
    static constexpr int kSendsPerWindow = 4;

    BoardChannel(PromptPort& prompts, EngineClock& clock, QObject* parent = nullptr);
    ~BoardChannel() override;

    // Starts connecting, asking whether to retry while an attempt fails; connectFinished
    // follows. Does nothing while open or connecting.
    void Connect(const std::string& host, int port, LinkSecurity& link);
    bool IsOpen() const { return socket_ != nullptr; }
    bool IsConnecting() const { return connect_.Running(); }
    // False once a send failed: the channel then writes nothing until it is opened again.
    bool CanWrite() const { return socket_ != nullptr && writerOk_; }
    // False once a read failed or a record broke off: the channel stays open but silent.
    bool Reading() const { return socket_ != nullptr && readerOk_; }

    enum class SendResult {
        NoChannel,   // nothing happened
        RateLimited, // refused with the rate message; the record is unchanged
        Sent,        // written (or silently dropped after an earlier failure); changed = 0
    };
    // Sends `record` subject to the rate window: the fifth send of a window is refused with a
    // message. A send that gets past the window counts, also when writing fails.
    SendResult Send(CBaibanMsg& record);
    // The 12-second rate window ticked.
    void RateWindowTick() { sendCount_ = 0; }
    int SendCount() const { return sendCount_; }

    // Closes the connection, or gives up connecting, without sending anything.
    void Close();

signals:
    // Connected, or (false) the user answered No to the retry; there is no channel then.
    void connectFinished(bool connected);
    void connectingChanged(bool connecting);
    // The last whole record of one read (earlier ones of the same read are superseded).
    void recordReceived(const kestrel::CBaibanMsg& record);

private:
    void Opened(QTcpSocket* socket);
    void OnReadyRead();
    void OnConnectionLost();
    void StopReading();

    PromptPort& prompts_;
    RetriedConnect connect_;

    QTcpSocket* socket_ = nullptr;
    bool writerOk_ = false;
    bool readerOk_ = false;
    int sendCount_ = 0;
    RecordDecoder<CBaibanMsg> decoder_;
    // Records are received here, never into the record the holder is editing.
    CBaibanMsg received_;
};

} // namespace kestrel
