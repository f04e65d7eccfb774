// One audio or video connection of a room. What the peer sends goes to a handler as it comes.
// What goes to the peer is written to the kernel at once; what the kernel cannot take yet waits
// in a queue of whole blocks with a bound, the oldest dropped first, so that a receiver that
// falls behind costs bounded memory and hears the newest sound rather than an ever later one.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace kestrel::server {

struct MediaQueueBound {
    // Blocks waiting for the peer: at most this many bytes and this many blocks (the newest block
    // always stays).
    qint64 maxBytes = 0;
    std::size_t maxBlocks = 0;
    // The kernel's send buffer for the connection; the kernel's queue adds to the delay as ours
    // does, so it is kept small too.
    int kernelBytes = 0;
    // The most bytes handed to the read handler at once.
    qint64 readBytes = 0;
};

class MediaLink {
public:
    using ReadHandler = std::function<void(const QByteArray& bytes)>;
    // Called once when the link ends, for whatever reason; the owner may then destroy the link,
    // but only after the handler returned (defer the deletion).
    using CloseHandler = std::function<void(const QString& reason)>;

    // Takes the socket over.
    MediaLink(QTcpSocket* socket, QString label, MediaQueueBound bound);
    ~MediaLink();
    MediaLink(const MediaLink&) = delete;
    MediaLink& operator=(const MediaLink&) = delete;

    void Start(ReadHandler onRead, CloseHandler onClosed);
    // Sends a block whole (the same bytes may go to many links: they are shared, not copied).
    void Send(const QByteArray& block);
    void Close(const QString& reason);
    // Reads nothing for `pause`: a peer beyond its pace waits in TCP's flow control instead of
    // having everything it sends read and dropped.
    void HoldInput(std::chrono::milliseconds pause);

    bool open() const { return open_; }
    const QHostAddress& peer() const { return peer_; }
    const QString& label() const { return label_; }
    // Bytes held for the peer: in the queue and in the socket's buffer.
    qint64 heldBytes() const;

private:
    void ReadAvailable();
    void Flush();

    QPointer<QTcpSocket> socket_;
    QString label_;
    MediaQueueBound bound_;
    QHostAddress peer_;
    std::deque<QByteArray> queue_;
    qint64 queuedBytes_ = 0;
    std::size_t dropped_ = 0;
    ReadHandler onRead_;
    CloseHandler onClosed_;
    bool open_ = true;
    QTimer holdTimer_;
};

} // namespace kestrel::server
