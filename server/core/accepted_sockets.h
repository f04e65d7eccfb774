// The connections one thread serves: sockets made on that thread from descriptors a listener
// accepted, and at shutdown the wait for them to write out what is queued for them.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QTcpSocket;

namespace kestrel {
class TlsContext;
}

namespace kestrel::server {

class AcceptedSockets : public QObject {
    Q_OBJECT
public:
    // A socket for `descriptor`, owned here and belonging to this object's thread, speaking TLS
    // with `tls` when given; nullptr, the descriptor closed, once Drain has begun or when the
    // descriptor is no usable socket.
    QTcpSocket* Adopt(qintptr descriptor, const TlsContext* tls);
    // The sockets still here close once they have written out what is queued; those still
    // writing at `deadline` are cut. drained() follows when every one is closed.
    void Drain(QDeadlineTimer deadline);

signals:
    void drained();

private:
    void CheckDrained();
    void Cut();

    bool draining_ = false;
    bool drained_ = false;
    std::vector<QPointer<QTcpSocket>> closing_;
    QTimer cutTimer_;
};

} // namespace kestrel::server
