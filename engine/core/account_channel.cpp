/*
 * Runs the account connection. Connect starts an attempt; Opened checks the peer certificate and
 * wires up the socket; OnReadyRead takes an optional session token and decodes account records.
 * HandleReply copies each reply into the shared state and flags. Requests are written from
 * request_, which each reply overwrites. Replies that finish a step call Disconnect, which sends
 * an end request and then drops the socket. socket_ becoming null is how the read loop learns the
 * session ended.
 */
#include "engine/core/account_channel.h"

#include "engine/core/session_state.h"
#include "net/record_socket.h"
#include "net/tls_socket.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/room_table.h"

#include <QTcpSocket>

namespace kestrel {

AccountChannel::AccountChannel(SessionState& state, EngineClock& clock, QObject* parent)
    : QObject(parent), state_(state), attempt_(clock, ConnectAttempt::Opening::Nothing) {
    connect(&attempt_, &ConnectAttempt::runningChanged, this, &AccountChannel::connectingChanged);
}

AccountChannel::~AccountChannel() {
    delete socket_;
}

// An open socket reports success at once. While an attempt runs, a second call does nothing, and
// its outcome comes through the first attempt's connectFinished.
void AccountChannel::Connect(const std::string& server, int portOffset) {
    if (socket_) {
        emit connectFinished(true);
        return;
    }
    if (attempt_.Running())
        return;
    server_ = server;
    portOffset_ = portOffset;
    flags_.certificateRefused = false;
    attempt_.Start(server, PortFor(Channel::Account, 0, portOffset), state_.link,
                   [this](QTcpSocket* socket) { Opened(socket); });
}

// Plain sockets pass. A fingerprint already accepted in this visit passes without asking.
// Otherwise the judge decides when one is set, told whether an authority vouches; without a judge,
// only that vouching counts. A refused fingerprint is not remembered, so it is judged again next
// time.
bool AccountChannel::Trusted(QTcpSocket& socket) {
    auto* tls = qobject_cast<TlsSocket*>(&socket);
    if (!tls)
        return true;
    LinkSecurity& link = state_.link;
    const QString fingerprint = tls->peerFingerprint();
    // Asked once a visit: registration and profile connect again to the same server.
    if (fingerprint == link.acceptedFingerprint)
        return true;
    const bool trusted = link.judge ? link.judge->Trusts(server_, portOffset_,
                                                         tls->vouchedForByAuthority(), fingerprint)
                                    : tls->vouchedForByAuthority();
    if (trusted)
        link.acceptedFingerprint = fingerprint;
    return trusted;
}

void AccountChannel::Opened(QTcpSocket* socket) {
    // A refused socket is aborted and reported like a failed connection, with certificateRefused
    // set for the caller.
    if (socket && !Trusted(*socket)) {
        flags_.certificateRefused = true;
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    if (!socket) {
        emit connectFinished(false);
        return;
    }
    socket_ = socket;
    socket_->setParent(this);
    writerOk_ = true;
    flags_.connectionLost = false;
    // A fresh decoder discards any partial record left over from an earlier connection.
    decoder_ = RecordDecoder<CdbMsg>();
    connect(socket_, &QTcpSocket::readyRead, this, &AccountChannel::OnReadyRead);
    // A connection the server closed is forgotten, so the next request connects afresh.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        // Reads what arrived before the close first, so a final reply is still handled.
        OnReadyRead();
        // A reply that ended the session has dropped the socket already.
        if (socket_)
            flags_.connectionLost = true;
        Drop();
    });
    emit connectFinished(true);
    // Bytes that came with the connection were announced before anyone listened.
    if (socket_ && socket_->bytesAvailable() > 0)
        OnReadyRead();
}

// After a failed write, writerOk_ stays false until the next connection, so later sends are
// skipped.
void AccountChannel::Send() {
    if (!socket_ || !writerOk_)
        return;
    if (WriteRecord(*socket_, request_))
        socket_->flush();
    else
        writerOk_ = false;
}

void AccountChannel::Disconnect() {
    // A cancelled attempt still reports failure to whoever waits on it.
    if (attempt_.Running()) {
        attempt_.Cancel();
        emit connectFinished(false);
    }
    // The end request reuses request_ with only its code changed.
    if (socket_ && writerOk_) {
        request_.code = account::kEnd;
        Send();
    }
    Drop();
    flags_.nameTaken = false;
    flags_.profileArrived = false;
}

void AccountChannel::Drop() {
    if (!socket_)
        return;
    // Detaching first keeps disconnectFromHost from calling the disconnected handler back into
    // Drop.
    socket_->disconnect(this);
    // Pending bytes (the end-of-session request) still go out before the socket closes.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->disconnectFromHost();
    socket_->deleteLater();
    socket_ = nullptr;
    writerOk_ = false;
}

// Only on an encrypted link, and only while no record bytes are buffered, a leading token record
// is peeked; when complete, it is stored and skipped. False means the token is still incomplete
// and reading waits for more bytes. NotAToken leaves the bytes for the decoder.
bool AccountChannel::TakeSessionToken() {
    if (!state_.link.Encrypted() || !decoder_.BufferEmpty())
        return true;
    const QByteArray head = socket_->peek(static_cast<qint64>(kSessionTokenRecordBytes));
    SessionToken token{};
    switch (ReadSessionToken(std::string_view(head.constData(), head.size()), &token)) {
    case TokenRead::NotAToken:
        return true;
    case TokenRead::NeedMore:
        return false;
    case TokenRead::Token:
        break;
    }
    socket_->skip(static_cast<qint64>(kSessionTokenRecordBytes));
    state_.link.token = token;
    return true;
}

void AccountChannel::OnReadyRead() {
    if (!socket_ || !socket_->isOpen() || !TakeSessionToken())
        return;
    // The callback returns whether the socket still exists, so decoding can stop once a reply has
    // ended the session.
    const DecodeStatus status = ReadRecords(*socket_, decoder_, received_, [this](CdbMsg& reply) {
        HandleReply(reply);
        return socket_ != nullptr;
    });
    // Malformed input is treated like a lost connection.
    if (status == DecodeStatus::Malformed) {
        flags_.connectionLost = true;
        Drop();
    }
}

void AccountChannel::HandleReply(const CdbMsg& reply) {
    reply_ = reply;
    // The account record is one buffer both ways: the next request goes out on the reply's
    // fields, with only what the request sets changed.
    request_ = reply;
    state_.serverLimit = reply.serverLimit;
    FillRoomTables(state_.rooms, reply);
    switch (reply.code) {
    case account::kLoginAccepted:
        state_.grade = reply.grade;
        // The full name is built only for a login name of at least two bytes.
        if (state_.loginName.size() >= 2)
            state_.ownFullName =
                MakeFullName(reply.image, reply.grade, state_.loginName, state_.levelSuffixText);
        // Sends the end request and drops the socket, which the read callback then sees as null.
        Disconnect();
        break;
    case account::kRegistered:
        flags_.registered = true;
        Disconnect();
        break;
    case account::kProfileStored:
        flags_.profileStored = true;
        Disconnect();
        break;
    case account::kNameLoggedIn:
        flags_.nameInUse = true;
        break;
    case account::kNameTaken:
        flags_.nameTaken = true;
        break;
    case account::kProfileFollows:
        flags_.profileArrived = true;
        break;
    default:
        break;
    }
    // Emitted after the flags are set and any disconnect has happened, so listeners see the final
    // state.
    emit replyReceived(reply.code);
}

} // namespace kestrel
