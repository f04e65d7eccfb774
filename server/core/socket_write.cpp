#include "server/core/socket_write.h"

#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace kestrel::server {

qint64 WriteToKernel(QTcpSocket& socket, const QByteArray& bytes, QString* error) {
    // Qt's own queue must drain first, or records would overtake each other.
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || socket.bytesToWrite() > 0 || bytes.isEmpty())
        return 0;
    for (;;) {
        // No SIGPIPE from a peer that went away; the error closes the link instead.
        const ssize_t sent = ::send(static_cast<int>(fd), bytes.constData(),
                                    static_cast<size_t>(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
}

void CloseAfterQueuedBytes(QTcpSocket* socket) {
    constexpr int kLingerMs = 5000;
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    // A TLS socket has no descriptor of its own: it says goodbye after what is queued and its
    // inner connection ends once that is out.
    if (socket->socketDescriptor() < 0) {
        socket->disconnectFromHost();
        return;
    }
    // The end of our side goes after the queued bytes; the peer closes its side on seeing it.
    const auto endWhenWritten = [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, endWhenWritten);
    endWhenWritten();
    socket->readAll();
}

} // namespace kestrel::server
