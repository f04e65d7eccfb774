// The server's TLS ports, each checked with an independent client (the openssl command), beside
// plain ports that legacy peers keep using.
#include "server/core/tls_identity.h"
#include "tests/support/server_harness.h"
#include "tests/support/wait.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

constexpr int kShift = 10000;

// The options of a server with TLS ports, with a certificate made in `folder`.
ServerOptions WithTls(const QTemporaryDir& folder, TlsOptions::Ports ports) {
    ServerOptions options = testing::WithTls({}, folder.path(), ports);
    options.tls.portShift = kShift;
    return options;
}

struct Handshake {
    int exitCode = -1;
    QString said;
};

// Connects s_client to `port`, lets it finish the handshake and end on the closed input.
Handshake SClient(int port, const QStringList& options) {
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("openssl", QStringList{"s_client", "-connect",
                                        "127.0.0.1:" + QString::number(port), "-brief"} +
                                options);
    client.closeWriteChannel();
    // The server answers on this thread too: the loop runs while the client works.
    EXPECT_TRUE(test::WaitUntil([&] { return client.state() == QProcess::NotRunning; }));
    return {client.exitCode(), QString::fromUtf8(client.readAll())};
}

TEST(TlsPorts, EveryKindOfPortSpeaksTls13BesideItsPlainPort) {
    QTemporaryDir folder;
    ServerFixture server(WithTls(folder, TlsOptions::Ports::PlainAndTls));
    // The whiteboard port keeps a connection only from where a member of the room is.
    server.AddUser("alice");
    const auto alice = server.Enter("alice", 3, "10:00:00");
    ASSERT_TRUE(alice);
    struct Case {
        const char* what;
        int plainPort;
    };
    for (const Case& c :
         {Case{"account", server.AccountPort()}, Case{"text", server.TextPort(3)},
          Case{"whiteboard", server.BoardPort(3)}, Case{"audio", server.AudioPort(3)},
          Case{"video", server.VideoPort(3)}, Case{"upload", server.UploadPort(3)},
          Case{"download", server.DownloadPort(3)}}) {
        const Handshake tls = SClient(c.plainPort + kShift, {"-tls1_3"});
        EXPECT_TRUE(tls.said.contains("Protocol version: TLSv1.3"))
            << c.what << ": " << tls.said.toStdString();
        // The plain port is still there for legacy peers, and it is not TLS.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(c.plainPort));
        EXPECT_TRUE(plain.waitForConnected(test::kWaitMs)) << c.what;
    }
    const Handshake old =
        SClient(server.AccountPort() + kShift, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_NE(old.exitCode, 0) << old.said.toStdString();
    EXPECT_FALSE(old.said.contains("CONNECTION ESTABLISHED")) << old.said.toStdString();
}

TEST(TlsPorts, RequiringTlsClosesThePlainPorts) {
    QTemporaryDir folder;
    ServerFixture server(WithTls(folder, TlsOptions::Ports::TlsOnly));
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.AccountPort()));
    EXPECT_FALSE(plain.waitForConnected(test::kWaitMs));
    EXPECT_EQ(plain.error(), QAbstractSocket::ConnectionRefusedError);
    EXPECT_TRUE(SClient(server.TextPort(0) + kShift, {"-tls1_3"})
                    .said.contains("Protocol version: TLSv1.3"));
}

TEST(TlsPorts, AShiftThatWouldPassTheLastPortIsRefusedAtStart) {
    QTemporaryDir folder;
    ServerOptions options = WithTls(folder, TlsOptions::Ports::PlainAndTls);
    options.portOffset = 60000;
    SqliteStore store(folder.filePath("store").toStdString());
    RoomServer server(store, options);
    QString error;
    EXPECT_FALSE(server.Listen(&error));
    EXPECT_TRUE(error.contains("65535")) << error.toStdString();
}

} // namespace
} // namespace kestrel::server::testing
