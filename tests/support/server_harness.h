// An in-process server on a temporary data folder and raw protocol connections to it.
#pragma once

#include "net/record_socket.h"
#include "net/tls_socket.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/msg.h"
#include "protocol/core/session_token.h"
#include "protocol/whiteboard/board_msg.h"
#include "server/core/room_server.h"
#include "server/store/server_lease.h"
#include "server/store/sqlite_store.h"
#include "tests/support/wait.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrel::server::testing {

// Connects `socket` from `localAddress` to the server's `port` on loopback, waiting for it.
bool ConnectFrom(QTcpSocket& socket, int port, const QHostAddress& localAddress);

// A client's TLS settings for tests: any server certificate will do.
const TlsContext& TestClientTls();
// Connects `socket` over TLS to the server's TLS `port` on loopback and, as a Kestrel client
// does, sends the record of `token` first when one is given; waits for the handshake.
bool ConnectEncrypted(TlsSocket& socket, int port, const std::optional<SessionToken>& token);

// Records from one connection, each decoded on its own (nothing of one rides into the next).
template <class Record> class RawConnection {
public:
    // `localAddress` lets a test connect from another loopback address.
    bool Connect(int port, const QHostAddress& localAddress = QHostAddress::LocalHost) {
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { Read(); });
        return ConnectFrom(*socket_, port, localAddress);
    }
    // Over TLS to the TLS `port`, opening with `token` when given.
    bool ConnectTls(int port, const std::optional<SessionToken>& token) {
        auto tls = std::make_unique<TlsSocket>(TestClientTls());
        QObject::connect(tls.get(), &QTcpSocket::readyRead, [this] { Read(); });
        const bool connected = ConnectEncrypted(*tls, port, token);
        socket_ = std::move(tls);
        return connected;
    }
    void Send(const Record& record) {
        WriteRecord(*socket_, record);
        socket_->flush();
    }
    void SendBytes(const std::string& bytes) {
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_->flush();
    }
    // The next record, waiting for it; empty when none came in time.
    std::optional<Record> Next(int ms = test::kWaitMs) {
        if (!test::WaitUntil([this] { return !received_.empty(); }, ms))
            return std::nullopt;
        Record record = std::move(received_.front());
        received_.pop_front();
        return record;
    }
    // True once the server closed the connection.
    bool WaitClosed(int ms = test::kWaitMs) {
        return test::WaitUntil(
            [this] { return socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    std::size_t Pending() const { return received_.size(); }
    QTcpSocket& socket() { return *socket_; }

private:
    void Read() {
        ReadRecords(*socket_, decoder_, scratch_, [this](Record& record) {
            received_.push_back(record);
            record = Record();
            return true;
        });
    }

    std::unique_ptr<QTcpSocket> socket_ = std::make_unique<QTcpSocket>();
    RecordDecoder<Record> decoder_;
    Record scratch_;
    std::deque<Record> received_;
};

// A raw audio, video or file connection: bytes out as given, bytes in as they come. A paused one
// leaves what comes in the kernel, as a receiver that does not keep up does.
class MediaConnection {
public:
    bool Connect(int port, const QHostAddress& localAddress = QHostAddress::LocalHost);
    // Over TLS to the TLS `port`, opening with `token` when given.
    bool ConnectTls(int port, const std::optional<SessionToken>& token);
    void Send(const QByteArray& bytes);
    void PauseReading();
    void ResumeReading();
    // Waits until `count` bytes have come in all; false when they did not in time.
    bool WaitForBytes(qsizetype count, int ms = test::kWaitMs);
    bool WaitClosed(int ms = test::kWaitMs);
    const QByteArray& received() const { return received_; }
    QTcpSocket& socket() { return *socket_; }

private:
    void Read();

    std::unique_ptr<QTcpSocket> socket_ = std::make_unique<QTcpSocket>();
    QByteArray received_;
    bool paused_ = false;
};

using TextConnection = RawConnection<CMsg>;
using AccountConnection = RawConnection<CdbMsg>;
using BoardConnection = RawConnection<CBaibanMsg>;

// Logs `name` in on the account channel at `port` from `local`; the reply, or none when the
// server closed the connection or gave none within `ms`.
std::optional<CdbMsg> LogIn(int port, const std::string& name, const std::string& password,
                            const QHostAddress& local = QHostAddress::LocalHost,
                            int ms = test::kWaitMs);

class ServerFixture {
public:
    // Starts a server on a fresh data folder at a port offset of its own; shared files go to a
    // folder in it unless `options` name one. The store is the data folder's own SQLite file
    // unless one is given.
    explicit ServerFixture(ServerOptions options = {}, std::unique_ptr<SqlStore> store = nullptr);
    ~ServerFixture();

    int AccountPort() const;
    // The TLS port of a plain port, with the server's shift.
    int TlsPort(int plainPort) const;
    int TextPort(int room) const;
    int BoardPort(int room) const;
    int AudioPort(int room) const;
    int VideoPort(int room) const;
    int UploadPort(int room) const;
    int DownloadPort(int room) const;
    // Where the server keeps shared files, unless the options named another folder.
    std::filesystem::path FilesFolder() const;
    RoomServer& server() { return *server_; }
    SqlStore& store() { return *store_; }
    const ServerLease& lease() const { return *lease_; }

    // Creates an account straight in the store with the password PasswordOf(name) and the
    // same level in every room.
    void AddUser(const std::string& name, int levelEverywhere = 0, int image = 3);
    // Logs `name` in on the account channel from `local`; the login reply.
    std::optional<CdbMsg> Login(const std::string& name, const std::string& password,
                                const QHostAddress& local = QHostAddress::LocalHost);
    // Logs in from `local`, connects to room `room` and sends the enter record with
    // `loginTime`; the connection, with the enter echo still unread.
    std::unique_ptr<TextConnection> Enter(const std::string& name, int room,
                                          const std::string& loginTime,
                                          const QHostAddress& local = QHostAddress::LocalHost);

    // A login on the TLS account port: every byte that came up to the whole reply, the
    // reply, and the session token the bytes before it carried.
    struct TlsLogin {
        QByteArray bytes;
        std::optional<CdbMsg> reply;
        std::optional<SessionToken> token;
    };
    TlsLogin LoginOverTls(const std::string& name, const std::string& password);
    // Logs in over TLS, connects to room `room`'s TLS text port with the session token and sends
    // the enter record; the connection, with the enter echo still unread. `token` gets the
    // session token.
    std::unique_ptr<TextConnection> EnterOverTls(const std::string& name, int room,
                                                 const std::string& loginTime, SessionToken* token);

private:
    QTemporaryDir dir_;
    std::unique_ptr<SqlStore> store_;
    // Places in the rooms are held under it, as by a running server.
    std::unique_ptr<ServerLease> lease_;
    std::unique_ptr<RoomServer> server_;
};

inline std::string PasswordOf(const std::string& name) {
    return "pw-" + name;
}
// The full name a client builds from a login reply with image 3 and grade 1.
inline std::string FullNameOf(const std::string& name, const std::string& suffix = {}) {
    return MakeFullName(3, 1, name, suffix);
}

// The enter record a client sends: its full name (plus its level suffix once more).
CMsg EnterRecord(const std::string& fullName, const std::string& loginTime);
// The leave record a client sends on leaving its room.
CMsg LeaveRecord(const std::string& fullName);
// The enter record a client sends for room `room` after login reply `reply`.
CMsg EnterRecordAfter(const CdbMsg& reply, const std::string& name, int room,
                      const std::string& loginTime);
// `options` with TLS ports beside (or instead of) the plain ones, showing the self-signed
// certificate of data folder `folder`.
ServerOptions WithTls(ServerOptions options, const QString& folder,
                      TlsOptions::Ports ports = TlsOptions::Ports::PlainAndTls);
// A chat line from `fullName` to `to`.
CMsg ChatRecord(const std::string& fullName, const std::string& to, const std::string& text,
                bool whisper = false);
// A command as the client's SendCommand builds it.
CMsg CommandRecord(const std::string& senderFullName, int senderLevel, char command);
// The header command char of a received record ('*' for none).
char CommandOf(const CMsg& record);
// The next record on `text` is command `command` about `name`, whose image is `image`.
void ExpectCommandAbout(TextConnection& text, char command, const std::string& name, int image);

} // namespace kestrel::server::testing
