// One download: the announced name goes out on a connection to the server's download port and
// the archive's bytes come back, written to a file as they arrive. Complete only at exactly the
// announced size; a download that ends short, runs out of time or cannot be written leaves no
// file behind. Driven by the socket's signals, so the event loop never waits.
#pragma once

#include "engine/core/connect_attempt.h"
#include "protocol/files/file_names.h"

#include <QFile>
#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

class QTcpSocket;

namespace kestrel {
class EngineClock;
struct LinkSecurity;
class EngineTimer;
} // namespace kestrel

namespace kestrel::files {

class Download : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Complete,      // the archive is at its path with exactly the announced size
        ConnectFailed, // the download port could not be reached
        Short,         // the server closed before the announced size arrived
        TimedOut,      // the watchdog ran out
        FileError,     // the archive could not be written
    };

    explicit Download(EngineClock& clock, QObject* parent = nullptr);
    ~Download() override;

    // Fetches `announcement` into a new file at `archive`, or beside it with a number added
    // when a file or link is already there; finished follows once, from the event loop.
    void Start(const std::string& host, int port, LinkSecurity& link,
               const Announcement& announcement, const std::filesystem::path& archive);
    // Where the archive was written; empty unless the download completed.
    const std::filesystem::path& Archive() const { return archivePath_; }

signals:
    // The connection is up and the name went out.
    void connected();
    // Bytes received, as 0-100 of the announced size.
    void progressChanged(int percent);
    void finished(kestrel::files::Download::Outcome outcome);

private:
    void Connected(QTcpSocket* socket);
    void ReadMore();
    void Finish(Outcome outcome);

    ConnectAttempt attempt_;
    std::unique_ptr<EngineTimer> watchdog_;
    std::filesystem::path wantedArchive_;
    std::filesystem::path archivePath_;
    QFile archive_;
    QTcpSocket* socket_ = nullptr;
    std::string name_;
    qint64 size_ = 0;
    qint64 received_ = 0;
    bool done_ = false;
};

} // namespace kestrel::files
