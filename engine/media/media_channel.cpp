#include "engine/media/media_channel.h"

#include "platform/prompt_port.h"

#include <QTcpSocket>
#include <utility>

namespace kestrel {

MediaChannel::MediaChannel(EngineClock& clock, PromptPort& prompts, std::string failureMessage,
                           int readBytes, int maxBacklogBytes, QObject* parent)
    : QObject(parent), prompts_(prompts), attempt_(clock),
      failureMessage_(std::move(failureMessage)), readBytes_(readBytes),
      maxBacklogBytes_(maxBacklogBytes) {}

MediaChannel::~MediaChannel() {
    if (socket_)
        socket_->disconnect(this);
}

void MediaChannel::Connect(const std::string& host, int port, LinkSecurity& link) {
    if (socket_ || attempt_.Running())
        return;
    attempt_.Start(host, port, link, [this](QTcpSocket* socket) {
        if (socket) {
            Opened(socket);
            return;
        }
        prompts_.Warn(failureMessage_);
        emit connectFinished(false);
    });
}

void MediaChannel::Opened(QTcpSocket* socket) {
    socket->setParent(this);
    // Sound and pictures are due now; holding a small block back for the next only adds delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_ = socket;
    connect(socket_, &QTcpSocket::readyRead, this, &MediaChannel::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &MediaChannel::OnConnectionLost);
    connect(socket_, &QTcpSocket::errorOccurred, this, &MediaChannel::OnConnectionLost);
    emit connectedChanged(true);
    emit connectFinished(true);
    // Bytes that came with the connection were announced before anyone listened.
    if (socket_ && socket_->bytesAvailable() > 0)
        OnReadyRead();
}

void MediaChannel::WriteMedia(const QByteArray& block) {
    if (!socket_ || block.isEmpty() || socket_->bytesToWrite() > maxBacklogBytes_)
        return;
    Write(block);
}

void MediaChannel::WriteControl(const QByteArray& control) {
    if (socket_)
        Write(control);
}

void MediaChannel::Write(const QByteArray& bytes) {
    // The socket takes the whole block into its buffer in one call.
    socket_->write(bytes);
    socket_->flush();
}

void MediaChannel::OnReadyRead() {
    while (socket_ && socket_->bytesAvailable() > 0) {
        const QByteArray piece = socket_->read(readBytes_);
        if (piece.isEmpty())
            return;
        emit bytesReceived(piece);
    }
}

void MediaChannel::OnConnectionLost() {
    if (!socket_)
        return;
    // What arrived before the end still counts.
    OnReadyRead();
    if (!socket_)
        return;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->abort();
    // Lost from inside the socket's own notification.
    socket->deleteLater();
    emit connectedChanged(false);
}

void MediaChannel::Close(const QByteArray& closeString) {
    attempt_.Cancel();
    if (!socket_)
        return;
    Write(closeString);
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    // Handed to the system now, the close string leaves even if the program ends at once; the
    // peer's side of the close is not waited for, so leaving never holds the program up.
    socket->flush();
    socket->disconnectFromHost();
    socket->deleteLater();
    emit connectedChanged(false);
}

} // namespace kestrel
