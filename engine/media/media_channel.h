// One of the room's two media connections (audio or video): bare media bytes both ways, no
// records. Written only from the thread that owns it, one whole block per write, so a control
// string never lands inside a block of samples or a picture.
#pragma once

#include "engine/core/connect_attempt.h"

#include <QByteArray>
#include <QObject>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
struct LinkSecurity;
class PromptPort;

class MediaChannel : public QObject {
    Q_OBJECT
public:
    // `failureMessage` (GBK) is shown once for every connect that fails. Reads are handed on in
    // pieces of at most `readBytes`; media blocks are dropped whole while more than
    // `maxBacklogBytes` wait to be sent, so a stalled server never grows our memory.
    MediaChannel(EngineClock& clock, PromptPort& prompts, std::string failureMessage, int readBytes,
                 int maxBacklogBytes, QObject* parent = nullptr);
    ~MediaChannel() override;

    // Starts connecting in the background; connectFinished follows. Nothing while connected or
    // connecting.
    void Connect(const std::string& host, int port, LinkSecurity& link);
    bool IsConnected() const { return socket_ != nullptr; }
    bool IsConnecting() const { return attempt_.Running(); }

    // Samples or one coded picture; nothing when not connected.
    void WriteMedia(const QByteArray& block);
    // A control string: never dropped while connected.
    void WriteControl(const QByteArray& control);
    // When connected: `closeString` goes out, then the connection closes. A connect under way is
    // given up.
    void Close(const QByteArray& closeString);

signals:
    void connectFinished(bool connected);
    // Connected, closed by us, or dropped by the server.
    void connectedChanged(bool connected);
    void bytesReceived(const QByteArray& bytes);

private:
    void Opened(QTcpSocket* socket);
    void OnReadyRead();
    void OnConnectionLost();
    void Write(const QByteArray& bytes);

    PromptPort& prompts_;
    ConnectAttempt attempt_;
    const std::string failureMessage_;
    const int readBytes_;
    const int maxBacklogBytes_;
    QTcpSocket* socket_ = nullptr;
};

} // namespace kestrel
