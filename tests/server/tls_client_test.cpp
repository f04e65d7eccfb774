// The client's side of TLS, checked against an independent server (openssl s_server): what the
// client may trust, and the bytes both ways.
#include "net/tls_certificate.h"
#include "net/tls_socket.h"
#include "tests/support/wait.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Runs the openssl command-line tool and reports success only when it exits normally, with code 0,
// within 30 seconds.
bool OpenSsl(const QStringList& arguments) {
    QProcess process;
    process.start("openssl", arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A free port on loopback for the outside server.
quint16 FreePort() {
    // The probe closes on return, so the port is free but not held, and StartServer has to allow
    // for losing it.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();
}

class TlsClient : public ::testing::Test {
protected:
    void SetUp() override {
        // A certificate authority of our own and a server certificate it signs for localhost.
        ASSERT_TRUE(OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-nodes", "-subj", "/CN=Test CA", "-days", "2", "-keyout",
                             Path("ca-key.pem"), "-out", Path("ca.pem")}));
        ASSERT_TRUE(OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-nodes", "-subj", "/CN=localhost", "-keyout", Path("key.pem"), "-out",
                             Path("request.pem")}));
        // x509 -req takes the subjectAltName extension only from a file given with -extfile.
        QFile extensions(Path("extensions.cnf"));
        ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
        extensions.write("subjectAltName=DNS:localhost\n");
        extensions.close();
        ASSERT_TRUE(OpenSsl({"x509", "-req", "-in", Path("request.pem"), "-CA", Path("ca.pem"),
                             "-CAkey", Path("ca-key.pem"), "-CAcreateserial", "-days", "2",
                             "-extfile", Path("extensions.cnf"), "-out", Path("cert.pem")}));
    }
    // Kills any s_server that a test left running, so no process outlives the fixture.
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }

    // Every generated file lives in the temporary folder, which is removed along with the fixture.
    QString Path(const char* name) const { return folder.filePath(name); }

    void StartServer() {
        // A port found free may be taken before s_server binds it (by the local end of one of
        // the many connections the other tests made); s_server then ends, and another is tried.
        QByteArray said;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = FreePort();
            server.start("openssl",
                         {"s_server", "-accept", QString::number(port), "-cert", Path("cert.pem"),
                          "-key", Path("key.pem"), "-tls1_3", "-quiet"});
            ASSERT_TRUE(server.waitForStarted());
            // s_server listens once it has read its files.
            const bool listening = test::WaitUntil([&] {
                // An s_server that has exited ends the wait at once, so this attempt can be
                // retried.
                if (server.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(100);
            });
            // Listening alone is not enough, since the wait also ends when the process has exited.
            if (listening && server.state() == QProcess::Running)
                return;
            server.kill();
            server.waitForFinished();
            // Keeps the last attempt's standard error for the failure message.
            said = server.readAllStandardError();
        }
        FAIL() << "openssl s_server does not listen: " << said.toStdString();
    }

    QTemporaryDir folder;
    QProcess server;
    quint16 port = 0;
};

TEST_F(TlsClient, TalksToAnOutsideServerAndKnowsWhetherItsAuthorityVouches) {
    // OpenSSL's default certificate file points at the test authority only while the client
    // context is built, and is unset right afterwards.
    qputenv("SSL_CERT_FILE", Path("ca.pem").toUtf8());
    QString error;
    const auto context = TlsContext::ForClient(&error);
    qunsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(context) << error.toStdString();
    QString certificateError;
    // The server certificate's fingerprint, which the client must report for either host name.
    const QString fingerprint = FingerprintOfPemFile(Path("cert.pem"), &certificateError);

    struct Case {
        const char* what;
        QString host;
        bool vouched;
    };
    for (const Case& c : {Case{"the name the certificate carries", "localhost", true},
                          Case{"an address it does not carry", "127.0.0.1", false}}) {
        // StartServer reports failure with FAIL, which only returns from the helper, so the test
        // has to check for a fatal failure itself.
        ASSERT_NO_FATAL_FAILURE(StartServer());
        TlsSocket client(*context);
        client.ConnectEncrypted(c.host, port);
        ASSERT_TRUE(test::WaitUntil([&] {
            return client.state() == QAbstractSocket::ConnectedState;
        })) << c.what
            << ": " << client.errorString().toStdString();
        EXPECT_TRUE(client.isEncrypted()) << c.what;
        EXPECT_EQ(client.vouchedForByAuthority(), c.vouched) << c.what;
        EXPECT_EQ(client.peerFingerprint(), fingerprint) << c.what;

        client.write("ping from the client\n");
        EXPECT_TRUE(test::WaitUntil([&] {
            // s_server writes what it receives to its standard output, and peek reads that output
            // without consuming it.
            return server.peek(4096).contains("ping from the client");
        })) << c.what;
        server.write("pong from the server\n");
        QByteArray received;
        EXPECT_TRUE(test::WaitUntil([&] {
            // Data may arrive in pieces, so each poll adds to what has been read so far.
            received += client.readAll();
            return received.contains("pong from the server");
        })) << c.what;
        client.abort();
        // Each case starts its own s_server, so this one is stopped before the next case begins.
        server.kill();
        server.waitForFinished();
    }
}

} // namespace
} // namespace kestrel
