/*
 * Runs a RoomServer for tests on a store in a temporary folder, and gives clients raw connections
 * to its account, text and media ports, plain or over TLS. ServerFixture builds the store (SQLite
 * unless one is passed in), takes the server lease on it, then binds the server at the first free
 * port offset. The destructor releases them in reverse order. AddUser stores accounts whose
 * password is PasswordOf(name), so Login and Enter can log in as them. The entry helpers log in on
 * the account port and then send an enter record on the room's text port. The record builders and
 * MediaConnection produce and read the raw bytes tests compare.
 */
#include "tests/support/server_harness.h"

#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "server/core/password.h"
#include "server/core/tls_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrel::server::testing {

ServerFixture::ServerFixture(ServerOptions options, std::unique_ptr<SqlStore> store)
    : store_(std::move(store)) {
    // The temporary folder holds the default SQLite store and the default files folder, so a
    // failure here makes everything after it fail.
    EXPECT_TRUE(dir_.isValid());
    if (!store_)
        store_ = std::make_unique<SqliteStore>(dir_.path().toStdString());
    EXPECT_TRUE(store_->ok()) << store_->error().toStdString();
    // The lease refers to the store, so it must be released before the store, as the destructor
    // does.
    lease_ = std::make_unique<ServerLease>(*store_);
    QString leaseError;
    EXPECT_TRUE(lease_->Take(&leaseError)) << leaseError.toStdString();
    EXPECT_TRUE(InitPasswordHashing());
    // Accounts made by AddUser are hashed with the same environment cost, so the server can check
    // them.
    options.hashCost = *HashCostFromEnvironment();
    if (options.files.folder.empty())
        options.files.folder = FilesFolder();
    // Offsets 211 apart never share a port (a server's ports are 700-709, 800-809, 900,
    // 1000-1009, 1100-1109, 1200-1209 and 1300-1309, no two of them a multiple of 211 apart);
    // the process id spreads parallel test processes, a bind failure moves on.
    QString error;
    // Example: with process id 1000, attempt 0 gives (1000 % 200) = 0 and offset 10000; attempt 1
    // gives 1037 % 200 = 37 and offset 10000 + 211 * 37 = 17807. The first server that listens is
    // kept; otherwise error holds the last failure.
    for (int attempt = 0; attempt < 200; ++attempt) {
        options.portOffset = 10000 + 211 * ((getpid() + attempt * 37) % 200);
        server_ = std::make_unique<RoomServer>(*store_, options);
        if (server_->Listen(&error))
            return;
    }
    ADD_FAILURE() << "no free ports: " << error.toStdString();
}

// Reverse order of construction: the server and the lease both hold the store.
ServerFixture::~ServerFixture() {
    server_.reset();
    lease_.reset();
    store_.reset();
}

// Every port helper derives its port from the channel, the room and the offset the server actually
// listens with; the account port is looked up as room 0.
int ServerFixture::AccountPort() const {
    return PortFor(Channel::Account, 0, server_->options().portOffset);
}

int ServerFixture::TextPort(int room) const {
    return PortFor(Channel::Text, room, server_->options().portOffset);
}

int ServerFixture::BoardPort(int room) const {
    return PortFor(Channel::Whiteboard, room, server_->options().portOffset);
}

int ServerFixture::AudioPort(int room) const {
    return PortFor(Channel::Audio, room, server_->options().portOffset);
}

int ServerFixture::VideoPort(int room) const {
    return PortFor(Channel::Video, room, server_->options().portOffset);
}

int ServerFixture::UploadPort(int room) const {
    return PortFor(Channel::FileUpload, room, server_->options().portOffset);
}

int ServerFixture::DownloadPort(int room) const {
    return PortFor(Channel::FileDownload, room, server_->options().portOffset);
}

std::filesystem::path ServerFixture::FilesFolder() const {
    return std::filesystem::path(dir_.path().toStdString()) / "files";
}

// ASSERT_TRUE in this void method ends only the method; the calling test continues after recording
// the failure.
void ServerFixture::AddUser(const std::string& name, int levelEverywhere, int image) {
    Account account;
    account.name = name;
    account.image = image;
    account.sex = Gbk("女");
    account.company = "acme";
    account.passwordHash = HashPassword(PasswordOf(name), *HashCostFromEnvironment());
    ASSERT_TRUE(store_->CreateAccount(account));
    // The level is set for every room from 0 to kRoomCount - 1, so any room the test enters
    // accepts the user.
    for (int room = 0; room < kRoomCount; ++room)
        ASSERT_TRUE(store_->SetLevel(name, room, levelEverywhere));
}

// Returns nullopt when the connection cannot be made.
std::optional<CdbMsg> LogIn(int port, const std::string& name, const std::string& password,
                            const QHostAddress& local, int ms) {
    AccountConnection account;
    if (!account.Connect(port, local))
        return std::nullopt;
    CdbMsg request;
    request.name = name;
    request.password = password;
    request.code = account::kLogin;
    account.Send(request);
    // Waiting also ends when the server closes the connection, so a refused login does not run to
    // the full timeout.
    test::WaitUntil(
        [&] {
            return account.Pending() > 0 ||
                   account.socket().state() == QAbstractSocket::UnconnectedState;
        },
        ms);
    return account.Next(0);
}

std::optional<CdbMsg> ServerFixture::Login(const std::string& name, const std::string& password,
                                           const QHostAddress& local) {
    return LogIn(AccountPort(), name, password, local, 3000);
}

// Rebuilds the room tables from the login reply to find the entry level for this room. Its suffix
// text goes into the full name and is also appended after it.
CMsg EnterRecordAfter(const CdbMsg& reply, const std::string& name, int room,
                      const std::string& loginTime) {
    RoomTables tables;
    FillRoomTables(tables, reply);
    const EntryLevel level = LevelOnEntry(tables, room);
    return EnterRecord(MakeFullName(reply.image, reply.grade, name, level.suffixText) +
                           level.suffixText,
                       loginTime);
}

// On any failure the test fails and the options come back without a usable TLS context.
ServerOptions WithTls(ServerOptions options, const QString& folder, TlsOptions::Ports ports) {
    QString error;
    const auto identity = ResolveTlsIdentity(folder, std::nullopt, std::nullopt, &error);
    EXPECT_TRUE(identity) << error.toStdString();
    if (!identity)
        return options;
    options.tls.ports = ports;
    options.tls.context = ServerTlsContext::Load(*identity, &error);
    EXPECT_TRUE(options.tls.context) << error.toStdString();
    return options;
}

// A reply with any code still leads to an entry attempt; only a missing reply returns nullptr. The
// connection is returned even when connecting to the text port failed.
std::unique_ptr<TextConnection> ServerFixture::Enter(const std::string& name, int room,
                                                     const std::string& loginTime,
                                                     const QHostAddress& local) {
    const std::optional<CdbMsg> reply = Login(name, PasswordOf(name), local);
    EXPECT_TRUE(reply && reply->code == account::kLoginAccepted) << "login of " << name;
    if (!reply)
        return nullptr;
    auto connection = std::make_unique<TextConnection>();
    EXPECT_TRUE(connection->Connect(TextPort(room), local));
    connection->Send(EnterRecordAfter(*reply, name, room, loginTime));
    return connection;
}

// TLS listeners sit portShift above the plain port of the same channel.
int ServerFixture::TlsPort(int plainPort) const {
    return plainPort + server_->options().tls.portShift;
}

// A MediaConnection is used because it keeps the raw bytes, which may begin with a session token
// record before the reply.
ServerFixture::TlsLogin ServerFixture::LoginOverTls(const std::string& name,
                                                    const std::string& password) {
    TlsLogin login;
    MediaConnection account;
    if (!account.ConnectTls(TlsPort(AccountPort()), std::nullopt))
        return login;
    CdbMsg request;
    request.name = name;
    request.password = password;
    request.code = account::kLogin;
    account.Send(RecordBytes(request));
    // Whole once a reply decodes from what follows a token record (or from the start).
    const auto whole = [&] {
        const QByteArray& bytes = account.received();
        SessionToken token;
        const TokenRead read = ReadSessionToken(bytes.toStdString(), &token);
        if (read == TokenRead::NeedMore)
            return false;
        const qsizetype start =
            read == TokenRead::Token ? static_cast<qsizetype>(kSessionTokenRecordBytes) : 0;
        RecordDecoder<CdbMsg> decoder;
        decoder.Append(bytes.constData() + start, static_cast<std::size_t>(bytes.size() - start));
        CdbMsg reply;
        if (decoder.DecodeNext(reply) != DecodeStatus::Ok)
            return false;
        login.reply = reply;
        if (read == TokenRead::Token)
            login.token = token;
        return true;
    };
    test::WaitUntil(whole, 3000);
    // All received bytes are kept even when no whole reply arrived in 3 s, so tests can inspect
    // what came.
    login.bytes = account.received();
    return login;
}

// token must point to storage. It receives the login's token, which is also sent first on the text
// connection so the server can tie the entry to that login.
std::unique_ptr<TextConnection> ServerFixture::EnterOverTls(const std::string& name, int room,
                                                            const std::string& loginTime,
                                                            SessionToken* token) {
    const TlsLogin login = LoginOverTls(name, PasswordOf(name));
    EXPECT_TRUE(login.reply && login.reply->code == account::kLoginAccepted && login.token)
        << "login of " << name << " over TLS";
    if (!login.reply || !login.token)
        return nullptr;
    *token = *login.token;
    auto connection = std::make_unique<TextConnection>();
    EXPECT_TRUE(connection->ConnectTls(TlsPort(TextPort(room)), login.token));
    connection->Send(EnterRecordAfter(*login.reply, name, room, loginTime));
    return connection;
}

// Type "-1" with the text field carrying the login time.
CMsg EnterRecord(const std::string& fullName, const std::string& loginTime) {
    CMsg record;
    record.type = "-1";
    record.from = fullName;
    record.to = Gbk("所有人");
    record.text = loginTime;
    return record;
}

// Type "-2" with m_bClose set to 1.
CMsg LeaveRecord(const std::string& fullName) {
    CMsg record;
    record.type = "-2";
    record.m_bClose = 1;
    record.from = fullName;
    return record;
}

// sec carries "TRUE" for a whisper and "FALSE" otherwise, as text.
CMsg ChatRecord(const std::string& fullName, const std::string& to, const std::string& text,
                bool whisper) {
    CMsg record;
    record.type = "0";
    record.from = fullName;
    record.to = to;
    record.text = text;
    record.sec = whisper ? "TRUE" : "FALSE";
    return record;
}

CMsg CommandRecord(const std::string& senderFullName, int senderLevel, char command) {
    CMsg record;
    record.SetCommandHeader(senderFullName, senderLevel, command);
    return record;
}

char CommandOf(const CMsg& record) {
    return record.header[6];
}

// ASSERT_TRUE returns from this helper only; the test continues with the failure recorded.
void ExpectCommandAbout(TextConnection& text, char command, const std::string& name, int image) {
    auto record = text.Next();
    ASSERT_TRUE(record) << "no '" << command << "' about " << name;
    const ParsedHeader header = record->ParseHeader();
    EXPECT_EQ(header.command, command);
    EXPECT_EQ(header.parameter, name);
    EXPECT_EQ(header.imageIndex, image);
}

bool ConnectFrom(QTcpSocket& socket, int port, const QHostAddress& localAddress) {
    // Binding first makes the connection come from localAddress, so the server sees that client
    // address.
    socket.bind(localAddress);
    bool failed = false;
    const auto watch =
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [&failed] { failed = true; });
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // The error flag ends the wait at once on a refused connection instead of at the timeout.
    test::WaitUntil([&] { return failed || socket.state() == QAbstractSocket::ConnectedState; });
    // The lambda holds a reference to the local failed, so it is disconnected before this function
    // returns.
    QObject::disconnect(watch);
    return socket.state() == QAbstractSocket::ConnectedState;
}

const TlsContext& TestClientTls() {
    // Built once per process on first use and shared by every TLS test client.
    static const std::unique_ptr<TlsContext> context = [] {
        QString error;
        auto made = TlsContext::ForClient(&error);
        EXPECT_TRUE(made) << error.toStdString();
        return made;
    }();
    return *context;
}

bool ConnectEncrypted(TlsSocket& socket, int port, const std::optional<SessionToken>& token) {
    socket.ConnectEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    // Written before the handshake ends, it goes out right after it, as the first bytes.
    if (token) {
        const std::string record = EncodeSessionToken(*token);
        socket.write(record.data(), static_cast<qint64>(record.size()));
    }
    // Ends when the handshake completes or the socket drops, whichever comes first.
    test::WaitUntil([&] {
        return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.isEncrypted();
}

// readyRead is connected before the handshake starts, so bytes arriving right after it are kept.
// socket_ is replaced even when connecting fails, so later calls act on the TLS socket.
bool MediaConnection::ConnectTls(int port, const std::optional<SessionToken>& token) {
    auto tls = std::make_unique<TlsSocket>(TestClientTls());
    QObject::connect(tls.get(), &QTcpSocket::readyRead, [this] { Read(); });
    const bool connected = ConnectEncrypted(*tls, port, token);
    socket_ = std::move(tls);
    return connected;
}

bool MediaConnection::Connect(int port, const QHostAddress& localAddress) {
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { Read(); });
    return ConnectFrom(*socket_, port, localAddress);
}

// flush pushes the bytes to the socket now instead of at the next event-loop pass.
void MediaConnection::Send(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->flush();
}

// A 1-byte read buffer makes Qt stop draining the socket, so the kernel buffers fill and the peer
// sees back-pressure. paused_ keeps Read from taking that byte.
void MediaConnection::PauseReading() {
    paused_ = true;
    socket_->setReadBufferSize(1);
}

// A read buffer size of 0 means unlimited. The Read call collects what was held back during the
// pause.
void MediaConnection::ResumeReading() {
    paused_ = false;
    socket_->setReadBufferSize(0);
    Read();
}

// True once at least count bytes have arrived in total since the connection started, not just
// since the call.
bool MediaConnection::WaitForBytes(qsizetype count, int ms) {
    return test::WaitUntil([&] { return received_.size() >= count; }, ms);
}

bool MediaConnection::WaitClosed(int ms) {
    return test::WaitUntil([this] { return socket_->state() == QAbstractSocket::UnconnectedState; },
                           ms);
}

void MediaConnection::Read() {
    if (!paused_)
        received_.append(socket_->readAll());
}

} // namespace kestrel::server::testing
