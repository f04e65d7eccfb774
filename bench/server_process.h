// A kestrel-server process for the load benches: started on ports of its own, stopped with the
// object.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace kestrel::bench {

class ServerProcess {
public:
    ServerProcess() = default;
    // Stops the server (SIGTERM, then SIGKILL after 10 s) if it still runs.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `binary` with `arguments` and a port offset of its own, trying another offset while
    // the server does not come up listening (another program may hold a port). The server's log
    // goes to `logFile`, or nowhere when it is empty. False, with `error` set, when it did not
    // start.
    bool Start(const QString& binary, const QStringList& arguments,
               const QProcessEnvironment& environment, const QString& logFile, std::string* error);

    int offset() const { return offset_; }
    qint64 pid() const { return process_.processId(); }
    void Terminate() { process_.terminate(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Waits up to `ms` for the process to end; true once it has.
    bool WaitFinished(int ms) { return process_.waitForFinished(ms); }

private:
    QProcess process_;
    int offset_ = 0;
};

// The environment a server gets: this one, without what would change the server's choices.
QProcessEnvironment ServerEnvironment();

} // namespace kestrel::bench
