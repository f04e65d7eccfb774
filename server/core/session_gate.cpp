/*
 * Holds connections until they present a session token, then hands each socket and its owner to
 * the caller's admit function. Hold makes a Waiting object parented to the gate. It reads no more
 * than one token record, and closes the socket on a timeout, a disconnect, a record that is not a
 * token, or a token presence cannot resolve. Either way the Waiting deletes itself. Shutdown
 * closes every connection still waiting.
 */
#include "server/core/session_gate.h"

#include "server/core/record_link.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kestrel::server {

// One held connection; a child of the gate until it is admitted or closed.
class SessionGate::Waiting : public QObject {
    Q_OBJECT
public:
    Waiting(SessionGate& gate, QTcpSocket* socket, const QString& channel, Admit admit)
        : QObject(&gate), gate_(gate), socket_(socket), label_(PeerLabel(channel, *socket)),
          admit_(std::move(admit)) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            Close(QStringLiteral("no session token within %1 ms").arg(gate_.wait_.count()));
        });
        connect(socket, &QTcpSocket::readyRead, this, &Waiting::Read);
        connect(socket, &QTcpSocket::disconnected, this,
                [this] { Close(QStringLiteral("closed before its session token")); });
        timer_.start(gate_.wait_);
        // Bytes may already be buffered before readyRead was connected, so they are read once up
        // front.
        Read();
    }

    void Close(const QString& why) {
        // The timer, the disconnect and Shutdown can each call Close; done_ makes only the first
        // one act.
        if (done_)
            return;
        done_ = true;
        timer_.stop();
        // The token itself is never logged, not even in part.
        qInfo().noquote() << label_ << "closed:" << why;
        if (socket_) {
            QObject::disconnect(socket_, nullptr, this, nullptr);
            socket_->abort();
            socket_->deleteLater();
        }
        deleteLater();
    }

private:
    void Read() {
        if (done_ || !socket_)
            return;
        // Exactly the record: what follows it is the service's.
        received_ +=
            socket_->read(static_cast<qint64>(kSessionTokenRecordBytes) - received_.size());
        SessionToken token;
        switch (ReadSessionToken(received_.toStdString(), &token)) {
        case TokenRead::NeedMore:
            return;
        case TokenRead::NotAToken:
            Close(QStringLiteral("did not open with a session token"));
            return;
        case TokenRead::Token:
            break;
        }
        std::optional<std::string> owner = gate_.presence_.OwnerOf(token);
        if (!owner) {
            Close(QStringLiteral("unknown or expired session token"));
            return;
        }
        // The socket's signals are detached from this object before admit is called. The socket
        // itself is not deleted: it passes to admit with its owner and token.
        done_ = true;
        timer_.stop();
        QObject::disconnect(socket_, nullptr, this, nullptr);
        deleteLater();
        admit_(socket_, SessionBinding{std::move(*owner), token});
    }

    SessionGate& gate_;
    QPointer<QTcpSocket> socket_;
    QString label_;
    Admit admit_;
    QByteArray received_;
    QTimer timer_;
    bool done_ = false;
};

SessionGate::SessionGate(const Presence& presence, std::chrono::milliseconds wait)
    : presence_(presence), wait_(wait) {}

void SessionGate::Hold(QTcpSocket* socket, const QString& channel, Admit admit) {
    // The new object is a child of the gate, which owns it until it deletes itself through
    // deleteLater.
    new Waiting(*this, socket, channel, std::move(admit));
}

void SessionGate::Shutdown() {
    // Only direct children are closed, which are the Waiting objects Hold made.
    for (Waiting* waiting : findChildren<Waiting*>(Qt::FindDirectChildrenOnly))
        waiting->Close(QStringLiteral("server stops"));
}

} // namespace kestrel::server

#include "session_gate.moc"
