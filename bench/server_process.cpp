/*
 * Runs one server child process with a port offset of its own: Start launches it with
 * --port-offset, waits up to 10 s for "listening" in its output, and otherwise kills it and
 * retries with the next offset, up to 50 times. A static counter gives each Start call its own
 * server index, so the servers of one program step apart. The destructor stops whatever still
 * runs.
 */
#include "bench/server_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <unistd.h>

namespace kestrel::bench {

namespace {

constexpr int kStartAttempts = 50;
constexpr int kListenWaitMs = 10000;

// Offsets 211 apart never put one server's port on another's (ports span 700-1309 past the
// offset, ten a channel): each server of this program, and each attempt, takes another step.
int PortOffset(int server, int attempt) {
    // For example, pid 1234, server 0, attempt 0: 1234 % 100 = 34, so 30000 + 211 * 34 = 37174.
    return 30000 + 211 * ((getpid() + server * 7 + attempt * 37) % 100);
}

} // namespace

ServerProcess::~ServerProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool ServerProcess::Start(const QString& binary, const QStringList& arguments,
                          const QProcessEnvironment& environment, const QString& logFile,
                          std::string* error) {
    static std::atomic<int> servers{0};
    const int server = servers++;
    process_.setProcessEnvironment(environment);
    process_.setStandardErrorFile(logFile.isEmpty() ? QProcess::nullDevice() : logFile);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        offset_ = PortOffset(server, attempt);
        process_.start(binary, arguments + QStringList{"--port-offset", QString::number(offset_)});
        // A process that cannot start at all fails at once, as another offset would not help.
        if (!process_.waitForStarted()) {
            *error = "cannot start " + binary.toStdString();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        // peek leaves the output unread, so each pass looks again at the first 4096 bytes received
        // so far.
        while (process_.state() == QProcess::Running && waited.elapsed() < kListenWaitMs &&
               !process_.peek(4096).contains("listening"))
            process_.waitForReadyRead(100);
        if (process_.state() == QProcess::Running && process_.peek(4096).contains("listening"))
            return true;
        // Killed and reaped before the next attempt starts process_ again.
        process_.kill();
        process_.waitForFinished();
    }
    *error = "the server did not start listening";
    // Only the log's last 2000 bytes go into the error.
    if (!logFile.isEmpty()) {
        QFile log(logFile);
        if (log.open(QIODevice::ReadOnly))
            *error += "; its log ends:\n" + log.readAll().right(2000).toStdString();
    }
    return false;
}

QProcessEnvironment ServerEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server chooses its own event loop, ports and store.
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    environment.remove(QStringLiteral("KESTREL_PORT_OFFSET"));
    environment.remove(QStringLiteral("KESTREL_STORE"));
    return environment;
}

} // namespace kestrel::bench
