// One peer connection that carries archive records: whole records in order to a handler,
// bounded input (the decoder's limits), a bound on output the peer does not read, and a time
// limit for a record that stays half received. A later channel (whiteboard) reuses it with
// its own record type.
#pragma once

#include "net/record_socket.h"
#include "server/core/socket_write.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>

namespace kestrel::server {

struct LinkLimits {
    // A new connection must deliver its first whole record within this time, and any record
    // whose first bytes have arrived must be complete within it. A connection that is idle
    // between records is left alone.
    std::chrono::milliseconds stallTimeout{30000};
    // Output queued for a peer that does not read; beyond it the peer is dropped.
    qint64 maxPendingOutput = 4 << 20;
    // Input held while the link is paused; beyond it the peer waits (TCP flow control).
    qint64 maxPausedInput = 64 << 10;
    // A client's records are small (a chat line carries at most 550 bytes of text); a larger
    // one would only be relayed to a whole room, so it closes the connection.
    std::size_t maxRecordBytes = 64 << 10;
};

// How the logs name a connection: its channel, then the peer's address and port.
inline QString PeerLabel(const QString& channel, const QTcpSocket& socket) {
    return QStringLiteral("%1 %2:%3")
        .arg(channel, socket.peerAddress().toString())
        .arg(socket.peerPort());
}

template <class Record> class RecordLink {
public:
    // Returns false when it closed the link (no further record is read).
    using RecordHandler = std::function<bool(Record&)>;
    // Called once when the link ends, for whatever reason; the owner may then destroy the
    // link, but only after the handler returned (defer the deletion).
    using CloseHandler = std::function<void(const QString& reason)>;

    // Takes the socket over.
    RecordLink(QTcpSocket* socket, QString label, LinkLimits limits)
        : socket_(socket), label_(std::move(label)), limits_(limits),
          decoder_(limits.maxRecordBytes) {
        stallTimer_.setSingleShot(true);
        holdTimer_.setSingleShot(true);
        peer_ = socket_->peerAddress();
    }

    ~RecordLink() {
        if (!socket_)
            return;
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        stallTimer_.stop();
        CloseAfterQueuedBytes(socket_);
    }

    RecordLink(const RecordLink&) = delete;
    RecordLink& operator=(const RecordLink&) = delete;

    void Start(RecordHandler onRecord, CloseHandler onClosed) {
        onRecord_ = std::move(onRecord);
        onClosed_ = std::move(onClosed);
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { ReadAvailable(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_,
                         [this] { Close(QStringLiteral("peer closed the connection")); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError) { Close(socket_->errorString()); });
        QObject::connect(&stallTimer_, &QTimer::timeout, socket_, [this] {
            Close(QStringLiteral("no whole record for %1 ms")
                      .arg(std::chrono::milliseconds(limits_.stallTimeout).count()));
        });
        QObject::connect(&holdTimer_, &QTimer::timeout, socket_, [this] { Resume(); });
        stallTimer_.start(limits_.stallTimeout);
        if (socket_->bytesAvailable() > 0)
            ReadAvailable();
    }

    // False when the link is closed or the peer has stopped reading (the link is closed then).
    bool Send(const Record& record) { return SendEncoded(RecordBytes(record)); }

    // Sends bytes made by EncodeRecord; a relay encodes once and hands the same bytes to every
    // receiver. What the kernel takes goes at once; only the rest waits in the socket's queue,
    // so the event loop watches a socket for writing only while its peer is behind.
    bool SendEncoded(const QByteArray& bytes) {
        if (!open_)
            return false;
        QString error;
        const qint64 sent = WriteToKernel(*socket_, bytes, &error);
        if (sent < 0) {
            Close(QStringLiteral("write failed: ") + error);
            return false;
        }
        if (sent == bytes.size())
            return true;
        if (socket_->write(sent == 0 ? bytes : bytes.sliced(sent)) < 0) {
            Close(QStringLiteral("write failed: ") + socket_->errorString());
            return false;
        }
        if (socket_->bytesToWrite() > limits_.maxPendingOutput) {
            Close(QStringLiteral("peer does not read (%1 bytes queued)")
                      .arg(socket_->bytesToWrite()));
            return false;
        }
        return true;
    }

    // No further record reaches the handler until Resume: the owner answers the current one
    // later and replies must keep their order. May be called from inside the record handler.
    void Pause() {
        paused_ = true;
        if (socket_)
            socket_->setReadBufferSize(limits_.maxPausedInput);
    }

    // Pauses for `pause`: a peer beyond its pace waits in TCP's flow control, costing the
    // thread nothing, instead of having every further record read and dropped. May be called
    // from inside the record handler.
    void HoldInput(std::chrono::milliseconds pause) {
        Pause();
        holdTimer_.start(pause);
    }

    // Delivers the records that came meanwhile. Not from inside the record handler.
    void Resume() {
        if (!paused_)
            return;
        paused_ = false;
        if (socket_)
            socket_->setReadBufferSize(0);
        ReadAvailable();
    }

    // Ends the link; bytes already sent still go out before the socket closes.
    void Close(const QString& reason) {
        if (!open_)
            return;
        open_ = false;
        stallTimer_.stop();
        holdTimer_.stop();
        qInfo().noquote() << label_ << "closed:" << reason;
        if (onClosed_)
            onClosed_(reason);
    }

    bool open() const { return open_; }
    const QHostAddress& peer() const { return peer_; }
    const QString& label() const { return label_; }

private:
    void ReadAvailable() {
        if (!open_ || paused_)
            return;
        const DecodeStatus status =
            ReadRecords(*socket_, decoder_, record_, [this](Record& record) {
                decoded_ = true;
                const bool goOn = onRecord_(record) && open_ && !paused_;
                // Each record starts from a clean one: nothing of the last may ride along.
                record = Record();
                return goOn;
            });
        if (!open_)
            return;
        if (paused_) {
            // Waiting for us is not the peer's stall.
            stallTimer_.stop();
            return;
        }
        if (status == DecodeStatus::Malformed) {
            Close(QStringLiteral("malformed record: ") + QString::fromStdString(decoder_.error()));
            return;
        }
        if (decoded_ && decoder_.BufferEmpty())
            stallTimer_.stop();
        else if (!stallTimer_.isActive())
            stallTimer_.start(limits_.stallTimeout);
    }

    QPointer<QTcpSocket> socket_;
    QString label_;
    LinkLimits limits_;
    QHostAddress peer_;
    QTimer stallTimer_;
    QTimer holdTimer_;
    RecordDecoder<Record> decoder_;
    Record record_;
    RecordHandler onRecord_;
    CloseHandler onClosed_;
    bool open_ = true;
    bool paused_ = false;
    bool decoded_ = false;
};

} // namespace kestrel::server
