// TLS on the server's side of a connection, checked with an independent client: the openssl
// command. What it sends arrives in plain; what is refused never gets through.
#include "net/tls_socket.h"
#include "server/core/tls_identity.h"
#include "tests/support/wait.h"

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::server {
namespace {

// Accepts every connection as TLS and keeps the last socket.
class TlsListener : public QTcpServer {
public:
    explicit TlsListener(const TlsContext& context) : context_(context) {}
    QPointer<TlsSocket> last;
    QByteArray received;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new TlsSocket(context_, this);
        ASSERT_TRUE(socket->AcceptDescriptor(descriptor));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            received += socket->readAll();
            if (received.endsWith('\n'))
                socket->write("welcome " + received);
        });
        last = socket;
    }

private:
    const TlsContext& context_;
};

class TlsPort : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        const auto identity = ResolveTlsIdentity(data.path(), std::nullopt, std::nullopt, &error);
        ASSERT_TRUE(identity) << error.toStdString();
        context = TlsContext::ForServer(identity->certificate, identity->key, &error);
        ASSERT_TRUE(context) << error.toStdString();
        listener = std::make_unique<TlsListener>(*context);
        ASSERT_TRUE(listener->listen(QHostAddress::LocalHost));
    }

    // Runs s_client with `options`, sends `line`, and returns what it printed once it ended.
    QByteArray Client(const QStringList& options, const QByteArray& line, int* exitCode) {
        QProcess client;
        client.start("openssl", QStringList{"s_client", "-connect",
                                            "127.0.0.1:" + QString::number(listener->serverPort()),
                                            "-quiet", "-no_ign_eof"} +
                                    options);
        EXPECT_TRUE(client.waitForStarted());
        client.write(line);
        // The reply, or the end of a refused handshake.
        test::WaitUntil([&] {
            return client.state() == QProcess::NotRunning || client.peek(4096).contains("welcome");
        });
        client.closeWriteChannel();
        test::WaitUntil([&] { return client.state() == QProcess::NotRunning; });
        *exitCode = client.exitCode();
        return client.readAllStandardOutput();
    }

    QTemporaryDir data;
    std::unique_ptr<TlsContext> context;
    std::unique_ptr<TlsListener> listener;
};

TEST_F(TlsPort, ModernClientsTalkInPlainThroughIt) {
    struct Case {
        const char* what;
        QStringList options;
    };
    for (const Case& c : {Case{"TLS 1.3", {"-tls1_3"}},
                          Case{"TLS 1.2 with ECDHE and AES-GCM",
                               {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}},
                          Case{"TLS 1.2 with ECDHE and ChaCha20",
                               {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}}}) {
        listener->received.clear();
        int exitCode = -1;
        const QByteArray printed = Client(c.options, "hello board\n", &exitCode);
        EXPECT_EQ(listener->received, "hello board\n") << c.what;
        EXPECT_TRUE(printed.contains("welcome hello board")) << c.what << ": " << printed.data();
        ASSERT_TRUE(listener->last) << c.what;
        EXPECT_TRUE(listener->last->isEncrypted()) << c.what;
    }
}

TEST_F(TlsPort, OldProtocolsWeakCiphersAndPlainBytesAreRefused) {
    struct Case {
        const char* what;
        QStringList options;
    };
    // SECLEVEL=0 lets the client offer what the server must turn down itself.
    for (const Case& c :
         {Case{"TLS 1.1", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}},
          Case{"TLS 1.2 without AEAD", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"}}}) {
        listener->received.clear();
        int exitCode = 0;
        const QByteArray printed = Client(c.options, "secret\n", &exitCode);
        EXPECT_NE(exitCode, 0) << c.what;
        EXPECT_TRUE(listener->received.isEmpty()) << c.what;
        EXPECT_FALSE(printed.contains("welcome")) << c.what;
    }

    // A legacy client on a TLS port: its bytes are no handshake, and the connection ends.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    ASSERT_TRUE(plain.waitForConnected(test::kWaitMs));
    plain.write(QByteArray("\x00\x00\x00\x05login", 9));
    EXPECT_TRUE(
        test::WaitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(listener->received.isEmpty());
}

// An owner that writes more whenever bytes were written (as an upload does) gets all of its own
// bytes reported and through, and nothing of what went ahead of them.
TEST_F(TlsPort, WritesAreReportedAsAPlainSocketReportsThem) {
    QString error;
    const auto clientContext = TlsContext::ForClient(&error);
    ASSERT_TRUE(clientContext) << error.toStdString();
    TlsSocket client(*clientContext);
    client.ConnectEncrypted("127.0.0.1", listener->serverPort());
    ASSERT_TRUE(test::WaitUntil([&] { return client.isEncrypted(); }));

    const QByteArray prologue(22, 'p');
    client.SendPrologue(prologue);
    QByteArray sent;
    for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i)
        sent += QByteArray(1000, char('a' + i % 26));
    constexpr qint64 kChunk = 64 * 1024;
    qint64 queued = 0;
    qint64 reported = 0;
    const auto writeMore = [&] {
        while (queued < sent.size() && queued - reported < 4 * kChunk) {
            const qint64 size = std::min(kChunk, sent.size() - queued);
            ASSERT_EQ(client.write(sent.constData() + queued, size), size);
            queued += size;
        }
    };
    QObject::connect(&client, &QTcpSocket::bytesWritten, [&](qint64 bytes) {
        reported += bytes;
        writeMore();
    });
    writeMore();
    EXPECT_TRUE(test::WaitUntil([&] { return reported == sent.size(); }))
        << reported << " of " << sent.size() << " reported";
    // The listener's socket answers a line; these bytes carry none, so it only collects.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return listener->received.size() == prologue.size() + sent.size(); }, 30000));
    EXPECT_EQ(listener->received, prologue + sent);
    EXPECT_EQ(reported, sent.size());
}

} // namespace
} // namespace kestrel::server
