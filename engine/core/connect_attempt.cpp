/*
 * Runs connects that never block the event loop. ConnectAttempt makes a plain or TLS socket on
 * each Start. The first of three events (the success signal, the error signal or the timeout) ends
 * up in Finish. Finish checks the attempt number, so only the current attempt reports. It then
 * vets the socket (still connected and, over TLS, admitted), records why on failure, and passes
 * the socket or nullptr to the stored callback once. RetriedConnect wraps one ConnectAttempt and
 * keeps host, port and link, so that after a failure it can ask the user and start again.
 */
#include "engine/core/connect_attempt.h"

#include "engine/core/link_security.h"
#include "net/tls_socket.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"

#include <QTcpSocket>
#include <utility>

namespace kestrel {

ConnectAttempt::ConnectAttempt(EngineClock& clock, Opening opening, QObject* parent)
    : QObject(parent), timer_(clock.CreateTimer()), opening_(opening) {}

ConnectAttempt::~ConnectAttempt() = default;

void ConnectAttempt::Start(const std::string& host, int port, LinkSecurity& link, Done done) {
    Cancel();
    // Every lambda below captures this number. A signal or timer of an earlier attempt carries an
    // old number, and Finish ignores it.
    const int attempt = ++attempt_;
    done_ = std::move(done);
    link_ = &link;
    // Over TLS, success is the encrypted signal after the handshake rather than connected. Both
    // socket kinds are parented to this attempt until Finish hands one on.
    TlsSocket* tls = link.Encrypted() ? new TlsSocket(*link.context, this) : nullptr;
    socket_ = tls ? tls : new QTcpSocket(this);
    // Queued: the owner may ask the user or try again, which must not happen inside the
    // socket's own notification.
    if (tls)
        connect(
            tls, &TlsSocket::encrypted, this, [this, attempt] { Finish(attempt, true); },
            Qt::QueuedConnection);
    else
        connect(
            socket_, &QTcpSocket::connected, this, [this, attempt] { Finish(attempt, true); },
            Qt::QueuedConnection);
    connect(
        socket_, &QTcpSocket::errorOccurred, this, [this, attempt] { Finish(attempt, false); },
        Qt::QueuedConnection);
    // Single-shot: a socket that has neither connected nor failed after kConnectTimeoutMs is
    // finished as a failure.
    timer_->Start(kConnectTimeoutMs, true, [this, attempt] { Finish(attempt, false); });
    // PortFor adds the shift only when encrypted; plain port 5000 with shift 2 becomes 5002.
    const auto to = static_cast<quint16>(link.PortFor(port));
    if (tls)
        tls->ConnectEncrypted(QString::fromStdString(host), to);
    else
        socket_->connectToHost(QString::fromStdString(host), to);
    emit runningChanged(true);
}

void ConnectAttempt::Cancel() {
    if (!socket_)
        return;
    // Bumping the number makes any queued report of this attempt fail Finish's check.
    ++attempt_;
    timer_->Stop();
    done_ = nullptr;
    // Disconnected first, so nothing the abort emits reaches this attempt's lambdas.
    socket_->disconnect(this);
    socket_->abort();
    std::exchange(socket_, nullptr)->deleteLater();
    emit runningChanged(false);
}

void ConnectAttempt::Finish(int attempt, bool connected) {
    // An old number, or a null socket_ after a finish or cancel, is dropped, so the callback runs
    // at most once per Start.
    if (attempt != attempt_ || !socket_)
        return;
    timer_->Stop();
    // socket_ is cleared before the callback, so Running() is false there and the callback may
    // call Start again.
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    // A peer that closed again before we got here counts as not reached.
    const bool open = connected && socket->state() == QAbstractSocket::ConnectedState;
    if (!open || !Admit(*socket)) {
        // A socket still connecting when the timer ran out has no error of its own yet.
        if (open)
            lastError_ = QAbstractSocket::SslInvalidUserDataError;
        else if (connected)
            lastError_ = QAbstractSocket::RemoteHostClosedError;
        else if (socket->error() == QAbstractSocket::UnknownSocketError)
            lastError_ = QAbstractSocket::SocketTimeoutError;
        else
            lastError_ = socket->error();
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    } else {
        // Unparented, so destroying this attempt does not destroy the socket the caller now owns.
        socket->setParent(nullptr);
    }
    emit runningChanged(false);
    // done_ is taken out before the call, so a Start made inside the callback can install its own
    // without it being wiped afterwards.
    std::exchange(done_, nullptr)(socket);
}

bool ConnectAttempt::Admit(QTcpSocket& socket) {
    auto* tls = qobject_cast<TlsSocket*>(&socket);
    if (!tls || opening_ == Opening::Nothing)
        return true;
    // Every port of a server shows one certificate: another one here is not that server.
    if (tls->peerFingerprint() != link_->acceptedFingerprint || !link_->token)
        return false;
    // Written before the caller can send, so the token is the connection's first bytes; the state
    // check catches a write that broke the connection.
    tls->SendPrologue(QByteArray::fromStdString(EncodeSessionToken(*link_->token)));
    return tls->state() == QAbstractSocket::ConnectedState;
}

RetriedConnect::RetriedConnect(EngineClock& clock, PromptPort& prompts, std::string question,
                               QObject* parent)
    : QObject(parent), attempt_(clock), prompts_(prompts), question_(std::move(question)) {
    connect(&attempt_, &ConnectAttempt::runningChanged, this, &RetriedConnect::runningChanged);
}

void RetriedConnect::Start(const std::string& host, int port, LinkSecurity& link, Done done) {
    Cancel();
    host_ = host;
    port_ = port;
    link_ = &link;
    done_ = std::move(done);
    StartAttempt();
}

void RetriedConnect::Cancel() {
    attempt_.Cancel();
    done_ = nullptr;
}

void RetriedConnect::StartAttempt() {
    // Each attempt reports back through AttemptDone, which decides between asking, retrying and
    // finishing.
    attempt_.Start(host_, port_, *link_, [this](QTcpSocket* connected) { AttemptDone(connected); });
}

void RetriedConnect::AttemptDone(QTcpSocket* connected) {
    if (!connected) {
        // While the question is open, Cancel may clear done_, which the check below looks for.
        const bool retry = prompts_.Question(question_);
        // Cancelled while the question was open: nothing more to do.
        if (!done_)
            return;
        if (retry) {
            StartAttempt();
            return;
        }
    }
    // Reached on success with the socket, or on No with nullptr.
    std::exchange(done_, nullptr)(connected);
}

} // namespace kestrel
