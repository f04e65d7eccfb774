// A load generator's client connection without Qt: a descriptor, plain or with libssl on it,
// that a reader thread and a sender thread share. Also the timing of full TLS handshakes.
#pragma once

#include <QHostAddress>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

struct ssl_ctx_st;
struct ssl_st;

namespace kestrel::bench {

class ClientStream {
public:
    // Connects to 127.0.0.1:`port` (from `from` when it is not null) and, with `tls` set, shakes
    // hands; blocking until both are done. Nothing, with `error` set, when either fails.
    static std::unique_ptr<ClientStream> Open(quint16 port, const QHostAddress& from,
                                              ssl_ctx_st* tls, std::string* error);
    ~ClientStream();
    ClientStream(const ClientStream&) = delete;
    ClientStream& operator=(const ClientStream&) = delete;

    enum : ssize_t { kWouldBlock = -1, kClosed = 0 };
    // Plain bytes read without waiting: their count, kWouldBlock or kClosed (also on an error).
    ssize_t Read(char* buffer, std::size_t size);
    // Writes all of `bytes`, waiting for room; false on an error or once closed.
    bool WriteAll(const char* bytes, std::size_t size);
    void Close();
    int fd() const { return fd_; }

private:
    ClientStream(int fd, ssl_st* ssl) : fd_(fd), ssl_(ssl) {}

    // libssl keeps one state for both directions; the reader and the sender take turns.
    std::mutex mutex_;
    int fd_;
    ssl_st* ssl_;
    bool closed_ = false;
};

// Writes all of `bytes` to the plain socket `fd`, waiting for room while the kernel's buffer is
// full; false on an error or when no room came within a few seconds.
bool SendAll(int fd, const char* bytes, std::size_t size);

// Full handshakes, one after another for `seconds`, against 127.0.0.1:`port`: each on a new
// connection without resuming a session, waiting until the server has finished its part. The
// number done; -1 when one fails.
int FullHandshakes(quint16 port, ssl_ctx_st* tls, double seconds);

} // namespace kestrel::bench
