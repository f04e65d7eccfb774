// The short-lived account connection (login, registration, profile): CdbMsg records on the
// server's account port. Every reply carries the room tables; the reply code raises the flag
// the login and registration flows wait for.
#pragma once

#include "engine/core/connect_attempt.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/record_decoder.h"

#include <QObject>
#include <string>

class QTcpSocket;

namespace kestrel {

class EngineClock;
struct SessionState;

// Raised by replies, cleared by whoever consumed them.
struct AccountFlags {
    bool registered = false;     // 12
    bool profileStored = false;  // 13
    bool nameInUse = false;      // 91
    bool nameTaken = false;      // 122
    bool profileArrived = false; // 142
    // The connection broke (closed by the server, or a malformed reply) before a reply that
    // ends the session: no reply can come any more.
    bool connectionLost = false;
    // The last connect reached the server, but its certificate was not trusted (the user has
    // been told why).
    bool certificateRefused = false;
};

class AccountChannel : public QObject {
    Q_OBJECT
public:
    AccountChannel(SessionState& state, EngineClock& clock, QObject* parent = nullptr);
    ~AccountChannel() override;

    // Starts connecting unless connected or connecting already; connectFinished follows, at
    // once when the channel is connected already.
    void Connect(const std::string& server, int portOffset);
    bool IsConnected() const { return socket_ != nullptr; }
    bool IsConnecting() const { return attempt_.Running(); }

    // The record the next Send encodes: the last reply, with the fields the flows set.
    CdbMsg& request() { return request_; }
    // Encodes request() and sends it; dropped once a send on this connection has failed.
    void Send();
    // Sends the end-of-session request and closes; always clears the connection state and the
    // name-taken and profile-arrived flags. A connect under way is given up and reported as
    // failed.
    void Disconnect();

    AccountFlags& flags() { return flags_; }
    // The fields of the last reply.
    const CdbMsg& reply() const { return reply_; }

signals:
    // The outcome of Connect: false when the server could not be reached.
    void connectFinished(bool connected);
    void connectingChanged(bool connecting);
    void replyReceived(int code);

private:
    void Opened(QTcpSocket* socket);
    // Over TLS: whether the judge trusts the server's certificate.
    bool Trusted(QTcpSocket& socket);
    void OnReadyRead();
    // Takes the session token that may come before a reply; false while it is incomplete.
    bool TakeSessionToken();
    void HandleReply(const CdbMsg& reply);
    // Forgets the connection without sending anything; safe inside the socket's own signals.
    void Drop();

    SessionState& state_;
    ConnectAttempt attempt_;
    std::string server_;
    int portOffset_ = 0;
    QTcpSocket* socket_ = nullptr;
    bool writerOk_ = false;
    RecordDecoder<CdbMsg> decoder_;
    CdbMsg request_;
    CdbMsg received_;
    CdbMsg reply_;
    AccountFlags flags_;
};

} // namespace kestrel
