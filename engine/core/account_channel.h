// The short-lived account connection (login, registration, profile): CdbMsg records on the
// server's account port. Every reply carries the room tables; the reply code raises the flag
// the login and registration flows wait for.
#pragma once

#include "protocol/core/db_msg.h"
#include "protocol/core/record_decoder.h"

#include <QObject>
#include <string>

class QTcpSocket;

namespace kestrel {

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
};

class AccountChannel : public QObject {
    Q_OBJECT
public:
    explicit AccountChannel(SessionState& state, QObject* parent = nullptr);
    ~AccountChannel() override;

    void SetConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }

    // Connects unless already connected. False when the server cannot be reached.
    bool Connect(const std::string& server, int portOffset);
    bool IsConnected() const { return socket_ != nullptr; }

    // The record the next Send encodes: the last reply, with the fields the flows set.
    CdbMsg& request() { return request_; }
    // Encodes request() and sends it; dropped once a send on this connection has failed.
    void Send();
    // Sends the end-of-session request and closes; always clears the connection state and the
    // name-taken and profile-arrived flags.
    void Disconnect();

    AccountFlags& flags() { return flags_; }
    // The fields of the last reply.
    const CdbMsg& reply() const { return reply_; }

signals:
    void replyReceived(int code);

private:
    void OnReadyRead();
    void HandleReply(const CdbMsg& reply);
    // Forgets the connection without sending anything; safe inside the socket's own signals.
    void Drop();

    SessionState& state_;
    int connectTimeoutMs_ = 10000;
    QTcpSocket* socket_ = nullptr;
    bool writerOk_ = false;
    RecordDecoder<CdbMsg> decoder_;
    CdbMsg request_;
    CdbMsg received_;
    CdbMsg reply_;
    AccountFlags flags_;
};

} // namespace kestrel
