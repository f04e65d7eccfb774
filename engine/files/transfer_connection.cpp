/*
 * Maps a Qt socket error to the message for its system error number, and turns byte counts into a
 * clamped percentage.
 */
#include "engine/files/transfer_connection.h"

#include "protocol/files/socket_errors.h"

#include <algorithm>
#include <cerrno>

namespace kestrel::files {

namespace {

// Qt names the system's error; the texts are keyed by the system's error number.
int ErrnoOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return ENOTSOCK;
    case QAbstractSocket::OperationError:
        return ENOTCONN;
    // Any other error gives 0, and so whatever text SocketErrorTextForErrno has for 0.
    default:
        return 0;
    }
}

} // namespace

std::string ConnectionErrorText(QAbstractSocket::SocketError error) {
    return std::string(SocketErrorTextForErrno(ErrnoOf(error)));
}

int Percent(qint64 done, qint64 total) {
    // A zero or negative total reads as 0 instead of dividing by zero.
    if (total <= 0)
        return 0;
    // Multiplying first keeps precision: 999 of 1000 gives 99; 1500 of 1000 gives 150, clamped to
    // 100.
    return static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100));
}

} // namespace kestrel::files
