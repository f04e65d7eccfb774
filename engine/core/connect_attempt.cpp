#include "engine/core/connect_attempt.h"

#include "platform/engine_clock.h"
#include "platform/prompt_port.h"

#include <QTcpSocket>
#include <utility>

namespace kestrel {

ConnectAttempt::ConnectAttempt(EngineClock& clock, QObject* parent)
    : QObject(parent), timer_(clock.CreateTimer()) {}

ConnectAttempt::~ConnectAttempt() = default;

void ConnectAttempt::Start(const std::string& host, int port, Done done) {
    Cancel();
    const int attempt = ++attempt_;
    done_ = std::move(done);
    socket_ = new QTcpSocket(this);
    // Queued: the owner may ask the user or try again, which must not happen inside the
    // socket's own notification.
    connect(
        socket_, &QTcpSocket::connected, this, [this, attempt] { Finish(attempt, true); },
        Qt::QueuedConnection);
    connect(
        socket_, &QTcpSocket::errorOccurred, this, [this, attempt] { Finish(attempt, false); },
        Qt::QueuedConnection);
    timer_->Start(kConnectTimeoutMs, true, [this, attempt] { Finish(attempt, false); });
    socket_->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    emit runningChanged(true);
}

void ConnectAttempt::Cancel() {
    if (!socket_)
        return;
    ++attempt_;
    timer_->Stop();
    done_ = nullptr;
    socket_->disconnect(this);
    socket_->abort();
    std::exchange(socket_, nullptr)->deleteLater();
    emit runningChanged(false);
}

void ConnectAttempt::Finish(int attempt, bool connected) {
    if (attempt != attempt_ || !socket_)
        return;
    timer_->Stop();
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    // A peer that closed again before we got here counts as not reached.
    if (!connected || socket->state() != QAbstractSocket::ConnectedState) {
        // A socket still connecting when the timer ran out has no error of its own yet.
        if (connected)
            lastError_ = QAbstractSocket::RemoteHostClosedError;
        else if (socket->error() == QAbstractSocket::UnknownSocketError)
            lastError_ = QAbstractSocket::SocketTimeoutError;
        else
            lastError_ = socket->error();
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    } else {
        socket->setParent(nullptr);
    }
    emit runningChanged(false);
    std::exchange(done_, nullptr)(socket);
}

RetriedConnect::RetriedConnect(EngineClock& clock, PromptPort& prompts, std::string question,
                               QObject* parent)
    : QObject(parent), attempt_(clock), prompts_(prompts), question_(std::move(question)) {
    connect(&attempt_, &ConnectAttempt::runningChanged, this, &RetriedConnect::runningChanged);
}

void RetriedConnect::Start(const std::string& host, int port, Done done) {
    Cancel();
    host_ = host;
    port_ = port;
    done_ = std::move(done);
    StartAttempt();
}

void RetriedConnect::Cancel() {
    attempt_.Cancel();
    done_ = nullptr;
}

void RetriedConnect::StartAttempt() {
    attempt_.Start(host_, port_, [this](QTcpSocket* connected) { AttemptDone(connected); });
}

void RetriedConnect::AttemptDone(QTcpSocket* connected) {
    if (!connected) {
        const bool retry = prompts_.Question(question_);
        // Cancelled while the question was open: nothing more to do.
        if (!done_)
            return;
        if (retry) {
            StartAttempt();
            return;
        }
    }
    std::exchange(done_, nullptr)(connected);
}

} // namespace kestrel
