#include "engine/files/download.h"

#include "engine/files/transfer_connection.h"
#include "platform/engine_clock.h"

#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel::files {

namespace {

// Names tried after the wanted one is taken: "doc-2.zip", "doc-3.zip", ...
constexpr int kMaxArchiveNames = 1000;

// A new file at `wanted` or, when something is there, at the first free numbered name beside
// it: never through a link and never over an existing file. -1 when none could be made.
int CreateArchive(const std::filesystem::path& wanted, std::filesystem::path& created) {
    for (int number = 1; number <= kMaxArchiveNames; ++number) {
        created = number == 1 ? wanted
                              : wanted.parent_path() /
                                    (wanted.stem().string() + "-" + std::to_string(number) +
                                     wanted.extension().string());
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

Download::Download(EngineClock& clock, QObject* parent)
    : QObject(parent), attempt_(clock), watchdog_(clock.CreateTimer()) {}

Download::~Download() {
    std::error_code ignored;
    // Going away is no outcome: the owner may be half destroyed itself.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    delete socket_;
    if (!done_ && archive_.isOpen()) {
        archive_.close();
        std::filesystem::remove(archivePath_, ignored);
    }
}

void Download::Start(const std::string& host, int port, LinkSecurity& link,
                     const Announcement& announcement, const std::filesystem::path& archive) {
    name_ = announcement.name;
    size_ = static_cast<qint64>(announcement.size);
    wantedArchive_ = archive;
    attempt_.Start(host, port, link, [this](QTcpSocket* socket) { Connected(socket); });
}

void Download::Connected(QTcpSocket* socket) {
    if (!socket) {
        Finish(Outcome::ConnectFailed);
        return;
    }
    socket_ = socket;
    // A fresh file: bytes of an earlier download of the same name must not count, and whatever
    // sits at the name (a link planted there, an archive still in use) is left alone.
    const int fd = CreateArchive(wantedArchive_, archivePath_);
    if (fd < 0 || !archive_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(archivePath_.c_str());
        }
        archivePath_.clear();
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
        if (outcome != Outcome::Complete) {
            std::error_code ignored;
            std::filesystem::remove(archivePath_, ignored);
            archivePath_.clear();
        }
    }
    emit finished(outcome);
}

} // namespace kestrel::files
