// TLS over TCP as a QTcpSocket the record links use unchanged: read and write see the plain
// bytes; an inner socket carries the encrypted ones, and OpenSSL (libssl, memory buffers) works
// in between. What a write encrypts goes to the kernel at once; only what it does not take
// waits in the inner socket's queue.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <memory>

struct ssl_ctx_st;
struct ssl_st;

namespace kestrel {

// The settings every TLS connection of one side shares: TLS 1.3, or 1.2 with ECDHE key
// exchange and an AEAD cipher only; for a server, its certificate and key.
class TlsContext {
public:
    // Nothing, with `error` set, when the files cannot be read or do not match.
    static std::unique_ptr<TlsContext> ForServer(const QString& certificatePath,
                                                 const QString& keyPath, QString* error);
    // For a client: the system's certificate authorities vouch for servers that have theirs.
    static std::unique_ptr<TlsContext> ForClient(QString* error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* get() const { return context_; }

private:
    explicit TlsContext(ssl_ctx_st* context) : context_(context) {}
    ssl_ctx_st* context_;
};

class TlsSocket : public QTcpSocket {
    Q_OBJECT
public:
    // The connection keeps its own reference to the settings of `context`, which may go
    // (be replaced by renewed ones) once the socket is made.
    explicit TlsSocket(const TlsContext& context, QObject* parent = nullptr);
    ~TlsSocket() override;

    // Takes an accepted connection and waits for the client's handshake.
    bool AcceptDescriptor(qintptr descriptor);
    // Connects and shakes hands with the server at `host`; connected() follows the handshake.
    // Whether the certificate is to be trusted is the caller's to judge from
    // vouchedForByAuthority() and peerFingerprint(), before it sends anything.
    void ConnectEncrypted(const QString& host, quint16 port);

    // Sends `bytes` ahead of anything written later, without counting them in bytesWritten(),
    // which tells the owner about its own bytes only.
    void SendPrologue(const QByteArray& bytes);

    bool isEncrypted() const { return established_; }
    // The server's certificate passed the system's authorities and names `host`.
    bool vouchedForByAuthority() const { return vouched_; }
    QString peerFingerprint() const { return peerFingerprint_; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    // Says goodbye in TLS (close_notify), then ends the TCP connection once the queue is out.
    void disconnectFromHost() override;
    void close() override;

signals:
    // The handshake is done; plain bytes flow from now on.
    void encrypted();

protected:
    // Writes are reported only to a socket whose owner listens for bytesWritten(): a relay
    // that writes to thousands pays nothing for it.
    void connectNotify(const QMetaMethod& signal) override;
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    // Takes what arrived, lets OpenSSL work on it, and sends what it has to say.
    void Pump();
    void Encrypt(const char* data, qint64 size);
    void SendCiphertext();
    void Fail(const QString& why);
    void PlainStateChanged(SocketState state);
    void Established();
    // Emits bytesWritten() for the plain bytes whose ciphertext is all with the kernel.
    void ReportWritten();

    ssl_st* ssl_ = nullptr;
    QTcpSocket* plain_;
    bool established_ = false;
    bool failed_ = false;
    bool client_ = false;
    bool vouched_ = false;
    QString peerFingerprint_;
    // Decrypted bytes not read yet, and plain bytes written before the handshake ended.
    QByteArray decrypted_;
    QByteArray beforeHandshake_;
    // Plain bytes encrypted and not yet reported as written.
    qint64 unreported_ = 0;
    bool reportsWrites_ = false;
    bool reportQueued_ = false;
};

} // namespace kestrel
