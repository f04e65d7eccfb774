// Writing to a connected socket without the event loop in between.
#pragma once

#include <QByteArray>

class QTcpSocket;

namespace kestrel::server {

// Hands `bytes` to the kernel at once, as much as its send buffer takes, when the socket has
// nothing queued; the caller queues the rest on the socket. Returns how many bytes went, 0
// when none could (buffer full, or bytes already queued that must go first), -1 on a
// connection error (then `error` says which).
qint64 WriteToKernel(QTcpSocket& socket, const QByteArray& bytes, QString* error);

// Ends a connection its owner is done with: bytes already queued still go out (for at most five
// seconds), then the socket deletes itself. Nothing of the socket reaches the owner any more.
void ReleaseSocket(QTcpSocket* socket);

} // namespace kestrel::server
