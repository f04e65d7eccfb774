/*
 * Runs TLS over an inner plain socket, with OpenSSL working between two memory buffers. Pump,
 * fired by the inner readyRead, feeds ciphertext to OpenSSL, drives the handshake and collects
 * plain bytes in decrypted_ for readData. writeData holds bytes until the handshake ends; after
 * that, Encrypt makes ciphertext that SendCiphertext drains to the kernel or the inner queue. Once
 * failed_ is set, all further TLS work stops.
 */
#include "net/tls_socket.h"

#include "net/tls_certificate.h"

#include <QFile>
#include <QHostAddress>
#include <QMetaMethod>
#include <algorithm>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <utility>

namespace kestrel {

namespace {

constexpr int kChunk = 16 * 1024;

} // namespace

// The TlsContext is built around the pointer even when SSL_CTX_new failed, so every failing return
// frees the context through the destructor.
std::unique_ptr<TlsContext> TlsContext::ForServer(const QString& certificatePath,
                                                  const QString& keyPath, QString* error) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    std::unique_ptr<TlsContext> made(new TlsContext(context));
    const QByteArray certificate = QFile::encodeName(certificatePath);
    const QByteArray key = QFile::encodeName(keyPath);
    // TLS 1.2 only with forward secrecy and authenticated encryption; 1.3 has nothing else.
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM:ECDHE+CHACHA20") != 1 ||
        SSL_CTX_use_certificate_chain_file(context, certificate.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        *error = LastOpenSslError(QStringLiteral("cannot set up TLS with %1").arg(certificatePath));
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections give their read and write buffers back: thousands sit in a room.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    return made;
}

std::unique_ptr<TlsContext> TlsContext::ForClient(QString* error) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::unique_ptr<TlsContext> made(new TlsContext(context));
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM:ECDHE+CHACHA20") != 1 ||
        SSL_CTX_set_default_verify_paths(context) != 1) {
        *error = LastOpenSslError(QStringLiteral("cannot set up TLS"));
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    // The verdict is read after the handshake: a self-signed server is judged by its fingerprint.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return made;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(context_);
}

// SSL_set_bio hands both memory buffers to the SSL object, which frees them along with itself.
// When SSL_new failed, the socket stays without TLS, and AcceptDescriptor or ConnectEncrypted
// reports that. Errors of the inner socket are passed on as this socket's own.
TlsSocket::TlsSocket(const TlsContext& context, QObject* parent)
    : QTcpSocket(parent), plain_(new QTcpSocket(this)) {
    ssl_ = SSL_new(context.get());
    if (ssl_)
        SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    connect(plain_, &QTcpSocket::readyRead, this, &TlsSocket::Pump);
    connect(plain_, &QTcpSocket::stateChanged, this, &TlsSocket::PlainStateChanged);
    connect(plain_, &QTcpSocket::errorOccurred, this, [this](SocketError error) {
        setSocketError(error);
        setErrorString(plain_->errorString());
        emit errorOccurred(error);
    });
}

TlsSocket::~TlsSocket() {
    SSL_free(ssl_);
}

// A server socket reports ConnectedState at once, before any handshake, and whatever the owner
// writes meanwhile waits in beforeHandshake_. The handshake starts when the client's first bytes
// make Pump run.
bool TlsSocket::AcceptDescriptor(qintptr descriptor) {
    if (!ssl_ || !plain_->setSocketDescriptor(descriptor))
        return false;
    plain_->setSocketOption(LowDelayOption, 1);
    SSL_set_accept_state(ssl_);
    setPeerAddress(plain_->peerAddress());
    setPeerPort(plain_->peerPort());
    setLocalAddress(plain_->localAddress());
    setLocalPort(plain_->localPort());
    setSocketState(ConnectedState);
    QIODevice::open(ReadWrite);
    return true;
}

// SSL_get1_peer_certificate adds a reference, which X509_free releases. vouched_ is set only when
// the peer sent a certificate. The verify result is still recorded under SSL_VERIFY_NONE, which
// only keeps a failed check from ending the handshake.
void TlsSocket::Established() {
    established_ = true;
    if (X509* certificate = SSL_get1_peer_certificate(ssl_)) {
        unsigned char* der = nullptr;
        const int size = i2d_X509(certificate, &der);
        if (size > 0)
            peerFingerprint_ = FingerprintOfDer(QByteArray(reinterpret_cast<char*>(der), size));
        OPENSSL_free(der);
        X509_free(certificate);
        vouched_ = SSL_get_verify_result(ssl_) == X509_V_OK;
    }
    // A server socket is already in the connected state; a client's owner learns of the connection
    // only now.
    if (client_) {
        setSocketState(ConnectedState);
        emit stateChanged(ConnectedState);
        emit connected();
    }
}

void TlsSocket::ConnectEncrypted(const QString& host, quint16 port) {
    client_ = true;
    if (!ssl_) {
        Fail(QStringLiteral("TLS is not available"));
        return;
    }
    SSL_set_connect_state(ssl_);
    const QByteArray name = host.toUtf8();
    // The name the certificate must carry; an address is checked as an address.
    if (QHostAddress(host).isNull()) {
        SSL_set_tlsext_host_name(ssl_, name.constData());
        SSL_set1_host(ssl_, name.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.constData());
    }
    setPeerName(host);
    setPeerPort(port);
    setSocketState(ConnectingState);
    emit stateChanged(ConnectingState);
    QIODevice::open(ReadWrite);
    // With nothing to read yet, SSL_do_handshake in connect state only writes the ClientHello,
    // which Pump then sends.
    connect(plain_, &QTcpSocket::connected, this, [this] {
        setPeerAddress(plain_->peerAddress());
        setLocalAddress(plain_->localAddress());
        setLocalPort(plain_->localPort());
        plain_->setSocketOption(LowDelayOption, 1);
        Pump();
    });
    plain_->connectToHost(host, port);
}

// QIODevice's own buffer plus the decrypted bytes not yet copied into it.
qint64 TlsSocket::bytesAvailable() const {
    return QIODevice::bytesAvailable() + decrypted_.size();
}

qint64 TlsSocket::bytesToWrite() const {
    return plain_->bytesToWrite() + beforeHandshake_.size();
}

// SSL_shutdown puts close_notify into the write buffer. SendCiphertext pushes it out ahead of the
// inner disconnect, which lets queued bytes go first.
void TlsSocket::disconnectFromHost() {
    if (established_ && !failed_) {
        SSL_shutdown(ssl_);
        SendCiphertext();
    }
    plain_->disconnectFromHost();
}

void TlsSocket::close() {
    plain_->abort();
    QIODevice::close();
}

// A return of 0 while connected means there is nothing to read now; -1 once disconnected tells
// QIODevice the stream has ended.
qint64 TlsSocket::readData(char* data, qint64 maxSize) {
    const qint64 size = std::min<qint64>(maxSize, decrypted_.size());
    if (size == 0)
        return state() == ConnectedState ? 0 : -1;
    std::memcpy(data, decrypted_.constData(), static_cast<size_t>(size));
    decrypted_.remove(0, size);
    return size;
}

// Example with reporting on: a 100-byte write after the handshake adds 100 to unreported_ and is
// encrypted and sent. One queued call later, bytesWritten(100) is emitted if the inner queue is
// empty. Writes made before that call only add to unreported_, so they are reported together.
qint64 TlsSocket::writeData(const char* data, qint64 size) {
    if (failed_ || (state() != ConnectedState && state() != ConnectingState))
        return -1;
    if (reportsWrites_)
        unreported_ += size;
    if (!established_) {
        beforeHandshake_.append(data, size);
        return size;
    }
    Encrypt(data, size);
    if (!reportsWrites_)
        return size;
    // Reported from the event loop, as a plain socket does: an owner that writes more on
    // bytesWritten() must not be called back from inside its own write.
    if (!reportQueued_) {
        reportQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                reportQueued_ = false;
                ReportWritten();
            },
            Qt::QueuedConnection);
    }
    return size;
}

void TlsSocket::SendPrologue(const QByteArray& bytes) {
    if (established_ && !failed_)
        Encrypt(bytes.constData(), bytes.size());
}

// Only the first connection to bytesWritten switches reporting on; bytes written before it are
// never counted.
void TlsSocket::connectNotify(const QMetaMethod& signal) {
    if (reportsWrites_ || signal != QMetaMethod::fromSignal(&QIODevice::bytesWritten))
        return;
    reportsWrites_ = true;
    // What the kernel did not take at once is reported once the inner socket has written it.
    connect(plain_, &QTcpSocket::bytesWritten, this, &TlsSocket::ReportWritten,
            Qt::QueuedConnection);
}

// Waits until the inner queue is empty, that is, until the kernel holds every ciphertext byte. A
// partial send is finished by the inner socket, whose bytesWritten calls this again.
void TlsSocket::ReportWritten() {
    if (unreported_ > 0 && plain_->bytesToWrite() == 0)
        emit bytesWritten(std::exchange(unreported_, 0));
}

void TlsSocket::Pump() {
    if (!ssl_ || failed_)
        return;
    const QByteArray arrived = plain_->readAll();
    BIO_write(SSL_get_rbio(ssl_), arrived.constData(), static_cast<int>(arrived.size()));
    if (!established_) {
        const int result = SSL_do_handshake(ssl_);
        // WANT_READ or WANT_WRITE only means the handshake waits for the peer. The pending
        // handshake bytes are sent in every case before Fail is considered.
        if (result != 1) {
            const int reason = SSL_get_error(ssl_, result);
            SendCiphertext();
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE)
                Fail(LastOpenSslError(QStringLiteral("TLS handshake failed")));
            return;
        }
        // The last handshake messages go out first, then the bytes held back since before the
        // handshake, in that order.
        Established();
        SendCiphertext();
        if (!beforeHandshake_.isEmpty()) {
            const QByteArray waiting = std::exchange(beforeHandshake_, {});
            Encrypt(waiting.constData(), waiting.size());
        }
        emit encrypted();
    }
    const qint64 before = decrypted_.size();
    char chunk[kChunk];
    // Reads until OpenSSL wants more input, since application data can arrive together with the
    // end of the handshake. ZERO_RETURN is the peer's close_notify and is not a failure; the TCP
    // close follows from the inner socket.
    for (;;) {
        const int got = SSL_read(ssl_, chunk, sizeof chunk);
        if (got > 0) {
            decrypted_.append(chunk, got);
            continue;
        }
        const int reason = SSL_get_error(ssl_, got);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE &&
            reason != SSL_ERROR_ZERO_RETURN)
            Fail(LastOpenSslError(QStringLiteral("TLS record refused")));
        break;
    }
    // Reading may have something to answer (a key update, a close).
    SendCiphertext();
    if (decrypted_.size() > before)
        emit readyRead();
}

void TlsSocket::Encrypt(const char* data, qint64 size) {
    // The memory buffer takes everything, so one call writes it all.
    if (size > 0 && SSL_write(ssl_, data, static_cast<int>(size)) <= 0) {
        Fail(LastOpenSslError(QStringLiteral("TLS write failed")));
        return;
    }
    SendCiphertext();
}

void TlsSocket::SendCiphertext() {
    BIO* out = SSL_get_wbio(ssl_);
    char chunk[kChunk];
    for (;;) {
        const int got = BIO_read(out, chunk, sizeof chunk);
        if (got <= 0)
            break;
        // Straight to the kernel while nothing waits before it, as the plain relays write: no
        // write notifier to switch on and off for every record. Only what the kernel does not
        // take waits in the inner socket's queue.
        qint64 sent = 0;
        // send does not block, raises no SIGPIPE, and counts as 0 sent when it fails. Example: the
        // kernel takes 10000 bytes of a 16384-byte chunk, and the other 6384 go to the inner
        // queue. Because the queue is then non-empty, every later chunk queues behind them, which
        // keeps the byte order.
        if (plain_->bytesToWrite() == 0 && plain_->state() == ConnectedState)
            sent =
                std::max<qint64>(0, ::send(static_cast<int>(plain_->socketDescriptor()), chunk,
                                           static_cast<size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT));
        if (sent < got)
            plain_->write(chunk + sent, got - sent);
    }
}

// When the inner socket was connected, abort makes it unconnected, and PlainStateChanged passes
// that on as disconnected().
void TlsSocket::Fail(const QString& why) {
    failed_ = true;
    setErrorString(why);
    plain_->abort();
}

// The inner socket's connecting and connected states are not mirrored; ConnectEncrypted,
// AcceptDescriptor and Established set those instead.
void TlsSocket::PlainStateChanged(SocketState state) {
    if (state != UnconnectedState && state != ClosingState)
        return;
    setSocketState(state);
    emit stateChanged(state);
    if (state == UnconnectedState)
        emit disconnected();
}

} // namespace kestrel
