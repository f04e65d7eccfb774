// The door of the TLS room ports: a new connection is held until it has sent its session token
// record, and then handed on with the login the token belongs to. What follows the record stays
// unread for the service.
#pragma once

#include "server/core/presence.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QTcpSocket;

namespace kestrel::server {

class SessionGate : public QObject {
    Q_OBJECT
public:
    using Admit = std::function<void(QTcpSocket*, const SessionBinding&)>;

    // The handshake and the token record together must come within `wait`.
    SessionGate(const Presence& presence, std::chrono::milliseconds wait);

    // Holds `socket` (named `channel` in the log) until its token record has come; a live
    // token admits it, anything else closes it.
    void Hold(QTcpSocket* socket, const QString& channel, Admit admit);
    // Every connection still held is closed.
    void Shutdown();

private:
    class Waiting;

    const Presence& presence_;
    std::chrono::milliseconds wait_;
};

} // namespace kestrel::server
