/*
 * Open connects a blocking socket (bind, connect, TLS handshake), then makes it nonblocking, and
 * Read and WriteAll serve the reader and sender threads under one mutex. Every early return in
 * Open drops the unique_ptr, whose destructor closes the descriptor, and closed_ lets Close run
 * twice harmlessly. FullHandshakes uses no ClientStream: each pass opens, shakes hands on and
 * frees a raw connection.
 */
#include "bench/client_stream.h"

#include "net/tls_certificate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::bench {

namespace {

// A server that accepts but never answers must not hold the bench for ever.
constexpr int kHandshakeTimeoutSeconds = 10;
// Limit for each poll on room to write; a single write may poll many times, each up to this long.
constexpr int kWriteWaitMs = 5000;

std::string OpenSslError(const std::string& what) {
    return LastOpenSslError(QString::fromStdString(what)).toStdString();
}

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits until the handshake's last word from the server has been read: over TLS 1.3 the server
// sends its session tickets only after checking the client's Finished message, so once they
// arrive its part is done; over 1.2 it is done before the client's handshake returns.
bool AwaitServerFinished(int fd, SSL* ssl) {
    // Under TLS 1.2 SSL_connect returning already means the server finished.
    if (SSL_version(ssl) != TLS1_3_VERSION)
        return true;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, kHandshakeTimeoutSeconds * 1000) != 1)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char none[1];
    const int got = SSL_read(ssl, none, sizeof none);
    // WANT_READ after readable input means the records read were handshake messages only, not an
    // error.
    return got > 0 || SSL_get_error(ssl, got) == SSL_ERROR_WANT_READ;
}

} // namespace

std::unique_ptr<ClientStream> ClientStream::Open(quint16 port, const QHostAddress& from,
                                                 ssl_ctx_st* tls, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *error = "no socket: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // From here the stream owns fd, so each early return below closes it; SSL_free takes the null
    // ssl_.
    std::unique_ptr<ClientStream> stream(new ClientStream(fd, nullptr));
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Bounds each blocking read of the handshake, so SSL_connect fails rather than hanging on a
    // silent server.
    const timeval limit{kHandshakeTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!from.isNull()) {
        // Port 0 lets the kernel pick the local port; only the address comes from `from`.
        sockaddr_in local = Loopback(0);
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            *error = "cannot bind to " + from.toString().toStdString();
            return nullptr;
        }
    }
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (tls) {
        stream->ssl_ = SSL_new(tls);
        if (!stream->ssl_ || SSL_set_fd(stream->ssl_, fd) != 1 || SSL_connect(stream->ssl_) != 1) {
            *error = OpenSslError("TLS handshake on port " + std::to_string(port) + " failed");
            return nullptr;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return stream;
}

ClientStream::~ClientStream() {
    Close();
}

void ClientStream::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    SSL_free(ssl_);
    ssl_ = nullptr;
    ::close(fd_);
}

ssize_t ClientStream::Read(char* buffer, std::size_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return kClosed;
    if (ssl_) {
        const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
        if (got > 0)
            return got;
        const int reason = SSL_get_error(ssl_, got);
        // Clears the thread's error queue so an old entry does not change what a later
        // SSL_get_error reports.
        ERR_clear_error();
        return reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE ? kWouldBlock
                                                                               : kClosed;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the peer closed; any other error is reported as closed too.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kClosed;
    }
}

bool SendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // Only EAGAIN or EWOULDBLOCK lead to waiting for room; any other failure, or a zero count,
        // returns false.
        if (!(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return false;
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, kWriteWaitMs) <= 0)
            return false;
    }
    return true;
}

bool ClientStream::WriteAll(const char* bytes, std::size_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return false;
    if (!ssl_)
        return SendAll(fd_, bytes, size);
    while (size > 0) {
        // Without partial writes a record goes whole or is retried with the same bytes.
        const int sent = SSL_write(ssl_, bytes, static_cast<int>(size));
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        const int reason = SSL_get_error(ssl_, sent);
        ERR_clear_error();
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE)
            return false;
        // SSL_write may need to read a record from the peer first, so WANT_READ waits for input
        // rather than room.
        pollfd wait{fd_, static_cast<short>(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (::poll(&wait, 1, kWriteWaitMs) <= 0)
            return false;
    }
    return true;
}

int FullHandshakes(quint16 port, ssl_ctx_st* tls, double seconds) {
    // The loop checks the clock only between handshakes, so the last one may end past `seconds`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int done = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        SSL* ssl = SSL_new(tls);
        const timeval limit{kHandshakeTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const bool ok =
            ssl &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 && AwaitServerFinished(fd, ssl);
        // Clears errors from a failed step before freeing, so they do not reach the next pass's
        // checks.
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
        if (!ok)
            return -1;
        ++done;
    }
    return done;
}

} // namespace kestrel::bench
