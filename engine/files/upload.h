// One upload: the archive's bytes, and nothing else, on a connection to the server's upload
// port, then the connection closes. Driven by the socket's signals, a chunk at a time, so the
// event loop never waits; a watchdog on the engine clock cuts off an upload that runs too long.
#pragma once

#include "engine/core/connect_attempt.h"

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

class Upload : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Sent,          // every byte went out and the connection was closed
        ConnectFailed, // the upload port could not be reached; see ConnectError()
        Failed,        // the archive could not be read, a send failed or the watchdog ran out
    };

    explicit Upload(EngineClock& clock, QObject* parent = nullptr);
    ~Upload() override;

    // Connects and streams `archive`; finished follows once, from the event loop.
    void Start(const std::string& host, int port, LinkSecurity& link,
               const std::filesystem::path& archive);
    // The message for a ConnectFailed outcome (UTF-8).
    const std::string& ConnectError() const { return connectError_; }

signals:
    // Bytes the system has taken, as 0-100 of the archive.
    void progressChanged(int percent);
    void finished(kestrel::files::Upload::Outcome outcome);

private:
    void Connected(QTcpSocket* socket);
    void WriteMore();
    void Finish(Outcome outcome);

    ConnectAttempt attempt_;
    std::unique_ptr<EngineTimer> watchdog_;
    QFile archive_;
    QTcpSocket* socket_ = nullptr;
    qint64 total_ = 0;
    qint64 queued_ = 0;  // handed to the socket
    qint64 written_ = 0; // taken by the system
    std::string connectError_;
    bool done_ = false;
};

} // namespace kestrel::files
