/*
 * Turns descriptors a listener accepted into sockets owned by this object, speaking TLS when a
 * context is given, and at shutdown waits for them to close. Drain sets `draining_` first, so any
 * Adopt after it closes the descriptor instead of making a socket. Drain records the sockets
 * present then and arms the cut timer. Each disconnect or destruction re-runs CheckDrained, which
 * emits drained() once no recorded socket is still connected. Cut aborts whatever is left at the
 * deadline.
 */
#include "server/core/accepted_sockets.h"

#include "net/tls_socket.h"

#include <QDebug>
#include <QTcpSocket>
#include <unistd.h>

namespace kestrel::server {

QTcpSocket* AcceptedSockets::Adopt(qintptr descriptor, const TlsContext* tls) {
    if (draining_) {
        ::close(static_cast<int>(descriptor));
        return nullptr;
    }
    if (tls) {
        auto* socket = new TlsSocket(*tls, this);
        if (socket->AcceptDescriptor(descriptor))
            return socket;
        qWarning().noquote() << "accepted TLS connection unusable:" << socket->errorString();
        delete socket;
        ::close(static_cast<int>(descriptor));
        return nullptr;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning().noquote() << "accepted connection unusable:" << socket->errorString();
        delete socket;
        ::close(static_cast<int>(descriptor));
        return nullptr;
    }
    // Records are written whole; waiting to coalesce them only delays the next one.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

void AcceptedSockets::Drain(QDeadlineTimer deadline) {
    if (draining_)
        return;
    draining_ = true;
    // Only the sockets present now are watched; QPointer lets a deleted one count as closed.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        closing_.emplace_back(socket);
        connect(socket, &QTcpSocket::disconnected, this, &AcceptedSockets::CheckDrained);
        connect(socket, &QObject::destroyed, this, &AcceptedSockets::CheckDrained);
    }
    cutTimer_.setSingleShot(true);
    connect(&cutTimer_, &QTimer::timeout, this, &AcceptedSockets::Cut);
    // A deadline already past gives 0, so Cut runs on the next event-loop turn.
    cutTimer_.start(std::max<qint64>(0, deadline.remainingTime()));
    // With no sockets, or all already unconnected, drained() is emitted from inside Drain.
    CheckDrained();
}

void AcceptedSockets::CheckDrained() {
    // Each socket reports both its disconnect and its destruction; this flag keeps drained() to
    // one emission.
    if (drained_)
        return;
    for (const QPointer<QTcpSocket>& socket : closing_)
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            return;
    drained_ = true;
    cutTimer_.stop();
    emit drained();
}

void AcceptedSockets::Cut() {
    for (const QPointer<QTcpSocket>& socket : closing_)
        if (socket)
            socket->abort();
    // abort leaves every socket unconnected at once, so this check normally ends the drain.
    CheckDrained();
}

} // namespace kestrel::server
