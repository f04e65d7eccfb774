// One connection attempt that never blocks the event loop: the socket connects in the
// background and the owner hears the outcome once, with the connected socket or with nothing
// when the server refused, could not be found or did not answer within the time allowed.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
class EngineTimer;

// How long one attempt may take before it counts as failed.
inline constexpr int kConnectTimeoutMs = 10000;

class ConnectAttempt : public QObject {
    Q_OBJECT
public:
    explicit ConnectAttempt(EngineClock& clock, QObject* parent = nullptr);
    ~ConnectAttempt() override;

    // Gets the connected socket (now the caller's to parent and delete) or nullptr. Runs from
    // the event loop, never from inside Start, so it may open a modal prompt or start again.
    using Done = std::function<void(QTcpSocket* connected)>;

    // Starts connecting to `host` on `port`, giving up a previous attempt first.
    void Start(const std::string& host, int port, Done done);
    // Gives up the attempt under way; its outcome is never reported.
    void Cancel();
    bool Running() const { return socket_ != nullptr; }

signals:
    void runningChanged(bool running);

private:
    void Finish(int attempt, bool connected);

    std::unique_ptr<EngineTimer> timer_;
    QTcpSocket* socket_ = nullptr;
    Done done_;
    // Tells a late report of an attempt that is over from one of the attempt under way.
    int attempt_ = 0;
};

} // namespace kestrel
