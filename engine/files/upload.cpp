#include "engine/files/upload.h"

#include "engine/files/transfer_connection.h"
#include "platform/engine_clock.h"

#include <QTcpSocket>
#include <utility>

namespace kestrel::files {

namespace {
// Chunks handed to the socket ahead of what the system has taken: enough to keep the
// connection busy, little enough that the watchdog's cut-off stops the stream soon.
constexpr qint64 kAheadBytes = 16 * kTransferChunkBytes;
} // namespace

Upload::Upload(EngineClock& clock, QObject* parent)
    : QObject(parent), attempt_(clock), watchdog_(clock.CreateTimer()) {}

Upload::~Upload() {
    // Going away is no outcome: the owner may be half destroyed itself.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    delete socket_;
}

void Upload::Start(const std::string& host, int port, LinkSecurity& link,
                   const std::filesystem::path& archive) {
    archive_.setFileName(QString::fromStdString(archive.string()));
    watchdog_->Start(kUploadWatchdogMs, true, [this] { Finish(Outcome::Failed); });
    attempt_.Start(host, port, link, [this](QTcpSocket* socket) { Connected(socket); });
}

void Upload::Connected(QTcpSocket* socket) {
    if (!socket) {
        watchdog_->Stop();
        connectError_ = ConnectionErrorText(attempt_.LastError());
        done_ = true;
        emit finished(Outcome::ConnectFailed);
        return;
    }
    socket_ = socket;
    if (!archive_.open(QIODevice::ReadOnly)) {
        Finish(Outcome::Failed);
        return;
    }
    total_ = archive_.size();
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
        written_ += bytes;
        emit progressChanged(Percent(written_, total_));
        WriteMore();
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { Finish(Outcome::Failed); });
    WriteMore();
}

void Upload::WriteMore() {
    if (done_)
        return;
    while (queued_ < total_ && queued_ - written_ < kAheadBytes) {
        const QByteArray chunk = archive_.read(kTransferChunkBytes);
        if (chunk.isEmpty() || socket_->write(chunk) != chunk.size()) {
            Finish(Outcome::Failed);
            return;
        }
        queued_ += chunk.size();
    }
    if (written_ >= total_)
        Finish(Outcome::Sent);
}

void Upload::Finish(Outcome outcome) {
    if (done_)
        return;
    done_ = true;
    watchdog_->Stop();
    attempt_.Cancel();
    archive_.close();
    if (QTcpSocket* socket = std::exchange(socket_, nullptr)) {
        socket->disconnect(this);
        // Everything is with the system on success: the close lets it drain, then ends.
        if (outcome == Outcome::Sent)
            socket->disconnectFromHost();
        else
            socket->abort();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }
    emit finished(outcome);
}

} // namespace kestrel::files
