/*
 * Owns the socket of one media connection once Start has wired its signals. Arriving bytes go to
 * the read handler in slices of at most readBytes. Send queues whole blocks, and Flush hands them
 * to the socket one at a time, only when the socket's own buffer is empty. HoldInput caps the read
 * buffer and stops reading until its timer fires. Close ends the link at most once, because open_
 * gates it, and every read and write loop checks open_ again.
 */
#include "server/media/media_link.h"

#include "server/core/socket_write.h"

#include <QDebug>

namespace kestrel::server {

MediaLink::MediaLink(QTcpSocket* socket, QString label, MediaQueueBound bound)
    : socket_(socket), label_(std::move(label)), bound_(bound), peer_(socket->peerAddress()) {
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, bound_.kernelBytes);
    holdTimer_.setSingleShot(true);
}

MediaLink::~MediaLink() {
    if (!socket_)
        return;
    // The lambdas capture this but have the socket as their context, so they would outlive this
    // object unless they are cut here.
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    CloseAfterQueuedBytes(socket_);
}

void MediaLink::Start(ReadHandler onRead, CloseHandler onClosed) {
    onRead_ = std::move(onRead);
    onClosed_ = std::move(onClosed);
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { ReadAvailable(); });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] { Flush(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] {
        // The last bytes before the peer's close still count.
        ReadAvailable();
        Close(QStringLiteral("peer closed the connection"));
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                     [this](QAbstractSocket::SocketError error) {
                         // A peer's close is left to the disconnected handler, which reads the
                         // last bytes first.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             Close(socket_->errorString());
                     });
    QObject::connect(&holdTimer_, &QTimer::timeout, socket_, [this] {
        // A read buffer size of 0 lifts the cap that HoldInput set, so Qt reads from the kernel
        // freely again.
        if (socket_)
            socket_->setReadBufferSize(0);
        ReadAvailable();
    });
    ReadAvailable();
}

void MediaLink::ReadAvailable() {
    while (open_ && !holdTimer_.isActive() && socket_ && socket_->bytesAvailable() > 0)
        onRead_(socket_->read(bound_.readBytes));
}

void MediaLink::HoldInput(std::chrono::milliseconds pause) {
    if (!open_ || !socket_)
        return;
    socket_->setReadBufferSize(bound_.readBytes);
    holdTimer_.start(pause);
}

void MediaLink::Send(const QByteArray& block) {
    if (!open_ || block.isEmpty())
        return;
    queue_.push_back(block);
    queuedBytes_ += block.size();
    // The oldest blocks go first, never the one just added. For audio (at most 16000 bytes), four
    // 4000-byte blocks fill 16000; a fifth makes 20000, so the front one is dropped and 16000
    // remain.
    while (queue_.size() > 1 &&
           (queuedBytes_ > bound_.maxBytes || queue_.size() > bound_.maxBlocks)) {
        queuedBytes_ -= queue_.front().size();
        queue_.pop_front();
        ++dropped_;
    }
    Flush();
}

void MediaLink::Flush() {
    // The socket's own buffer holds at most what is left of one block; the next block waits here
    // until it has drained, so the bound above is the whole story.
    while (open_ && socket_ && socket_->bytesToWrite() == 0 && !queue_.empty()) {
        const QByteArray block = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= block.size();
        QString error;
        const qint64 sent = WriteToKernel(*socket_, block, &error);
        if (sent < 0) {
            Close(QStringLiteral("write failed: ") + error);
            return;
        }
        // What the kernel did not take goes to the socket's buffer. That makes bytesToWrite
        // nonzero and ends the loop until bytesWritten calls Flush again.
        if (sent < block.size() && socket_->write(sent == 0 ? block : block.sliced(sent)) < 0) {
            Close(QStringLiteral("write failed: ") + socket_->errorString());
            return;
        }
    }
}

qint64 MediaLink::heldBytes() const {
    return queuedBytes_ + (socket_ ? socket_->bytesToWrite() : 0);
}

void MediaLink::Close(const QString& reason) {
    if (!open_)
        return;
    open_ = false;
    holdTimer_.stop();
    queue_.clear();
    queuedBytes_ = 0;
    if (dropped_ > 0)
        qInfo().noquote() << label_ << dropped_ << "blocks dropped: the peer read too slowly";
    qInfo().noquote() << label_ << "closed:" << reason;
    if (onClosed_)
        onClosed_(reason);
}

} // namespace kestrel::server
