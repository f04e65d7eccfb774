// One connection attempt that never blocks the event loop: the socket connects in the
// background and the owner hears the outcome once, with the connected socket or with nothing
// when the server refused, could not be found or did not answer within the time allowed. Over
// TLS the socket is handed on once the handshake is done; a connection after the account
// channel's must show the certificate the visit accepted, and its first bytes are the session
// token.
#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
struct LinkSecurity;
class EngineTimer;
class PromptPort;

// How long one attempt may take before it counts as failed.
inline constexpr int kConnectTimeoutMs = 10000;

class ConnectAttempt : public QObject {
    Q_OBJECT
public:
    // What a TLS connection opens with: the account channel, which gives the token, sends
    // nothing before its request.
    enum class Opening { SessionToken, Nothing };
    explicit ConnectAttempt(EngineClock& clock, Opening opening = Opening::SessionToken,
                            QObject* parent = nullptr);
    ~ConnectAttempt() override;

    // Gets the connected socket (now the caller's to parent and delete) or nullptr. Runs from
    // the event loop, never from inside Start, so it may open a modal prompt or start again.
    using Done = std::function<void(QTcpSocket* connected)>;

    // Starts connecting to `host` on plain port `port`, or on its TLS port when `link` is
    // encrypted, giving up a previous attempt first. `link` must outlive the attempt.
    void Start(const std::string& host, int port, LinkSecurity& link, Done done);
    // Gives up the attempt under way; its outcome is never reported.
    void Cancel();
    bool Running() const { return socket_ != nullptr; }
    // Why the last attempt that failed did so; SocketTimeoutError when it ran out of time,
    // SslInvalidUserDataError when the certificate was not the one the visit accepted.
    QAbstractSocket::SocketError LastError() const { return lastError_; }

signals:
    void runningChanged(bool running);

private:
    void Finish(int attempt, bool connected);
    // Over TLS: whether the connected socket may be used, after writing what it opens with.
    bool Admit(QTcpSocket& socket);

    std::unique_ptr<EngineTimer> timer_;
    const Opening opening_;
    LinkSecurity* link_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    Done done_;
    // Tells a late report of an attempt that is over from one of the attempt under way.
    int attempt_ = 0;
    QAbstractSocket::SocketError lastError_ = QAbstractSocket::UnknownSocketError;
};

// Attempts one after another: after each failed one the user is asked `question` (Yes/No), Yes
// tries again and No gives up.
class RetriedConnect : public QObject {
    Q_OBJECT
public:
    RetriedConnect(EngineClock& clock, PromptPort& prompts, std::string question,
                   QObject* parent = nullptr);

    // Gets the connected socket (now the caller's), or nullptr once the user answered No.
    using Done = ConnectAttempt::Done;

    // Starts connecting, giving up a connect under way first.
    void Start(const std::string& host, int port, LinkSecurity& link, Done done);
    // Gives up; also while the question is open, whose answer then counts for nothing.
    void Cancel();
    // From Start until connected or given up.
    bool Wanted() const { return done_ != nullptr; }
    // An attempt is under way (not while the question is open).
    bool Running() const { return attempt_.Running(); }

signals:
    void runningChanged(bool running);

private:
    void StartAttempt();
    void AttemptDone(QTcpSocket* connected);

    ConnectAttempt attempt_;
    PromptPort& prompts_;
    const std::string question_;
    std::string host_;
    int port_ = 0;
    LinkSecurity* link_ = nullptr;
    Done done_;
};

} // namespace kestrel
