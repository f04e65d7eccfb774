// Writing to a connected socket without the event loop in between, and closing one without
// losing what is queued for the peer.
#pragma once

#include <QByteArray>

class QTcpSocket;

namespace kestrel::server {

// Hands `bytes` to the kernel at once, as much as its send buffer takes, when the socket has
// nothing queued; the caller queues the rest on the socket. Returns how many bytes went, 0
// when none could (buffer full, or bytes already queued that must go first), -1 on a
// connection error (then `error` says which).
qint64 WriteToKernel(QTcpSocket& socket, const QByteArray& bytes, QString* error);

// Lets the bytes queued on `socket` (a last command) go out, then ends the connection, and
// deletes the socket once the peer has closed its side too, or after a few seconds. Input the
// peer still sends meanwhile is read and dropped: closing a socket with unread input resets the
// connection, and the peer would lose what was still on its way to it.
void CloseAfterQueuedBytes(QTcpSocket* socket);

} // namespace kestrel::server
