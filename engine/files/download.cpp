#include "engine/files/download.h"

#include "engine/files/transfer_connection.h"
#include "platform/engine_clock.h"

#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace kestrel::files {

Download::Download(EngineClock& clock, QObject* parent)
    : QObject(parent), attempt_(clock), watchdog_(clock.CreateTimer()) {}

Download::~Download() {
    if (socket_)
        socket_->abort();
    delete socket_;
    if (!done_ && archive_.isOpen())
        archive_.remove();
}

void Download::Start(const std::string& host, int port, const Announcement& announcement,
                     const std::filesystem::path& archive) {
    name_ = announcement.name;
    size_ = static_cast<qint64>(announcement.size);
    archive_.setFileName(QString::fromStdString(archive.string()));
    attempt_.Start(host, port, [this](QTcpSocket* socket) { Connected(socket); });
}

void Download::Connected(QTcpSocket* socket) {
    if (!socket) {
        Finish(Outcome::ConnectFailed);
        return;
    }
    socket_ = socket;
    // Truncate: bytes of an earlier download of the same name must not count.
    if (!archive_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Finish(Outcome::FileError);
        return;
    }
    connect(socket_, &QTcpSocket::readyRead, this, &Download::ReadMore);
    // Bytes that arrived with the close are still read before the end is judged.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        ReadMore();
        Finish(Outcome::Short);
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        ReadMore();
        Finish(Outcome::Short);
    });
    watchdog_->Start(kDownloadWatchdogMs, true, [this] { Finish(Outcome::TimedOut); });
    socket_->write(name_.data(), static_cast<qint64>(name_.size()));
    emit connected();
}

void Download::ReadMore() {
    while (!done_ && socket_ && socket_->bytesAvailable() > 0) {
        // Never more than the announced size, whatever the server keeps sending.
        const qint64 want = std::min<qint64>(kTransferChunkBytes, size_ - received_);
        const QByteArray chunk = socket_->read(want);
        if (chunk.isEmpty())
            return;
        if (archive_.write(chunk) != chunk.size()) {
            Finish(Outcome::FileError);
            return;
        }
        received_ += chunk.size();
        emit progressChanged(Percent(received_, size_));
        if (received_ >= size_) {
            Finish(archive_.flush() ? Outcome::Complete : Outcome::FileError);
            return;
        }
    }
}

void Download::Finish(Outcome outcome) {
    if (done_)
        return;
    done_ = true;
    watchdog_->Stop();
    attempt_.Cancel();
    if (QTcpSocket* socket = std::exchange(socket_, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (archive_.isOpen()) {
        archive_.close();
        if (outcome != Outcome::Complete)
            archive_.remove();
    }
    emit finished(outcome);
}

} // namespace kestrel::files
