// The desktop client's encrypted connections, through its login window and main window against a
// real server that serves TLS beside its plain ports: the choice per server, the fall back to
// plain for servers that never spoke TLS, trust in the server's certificate, and the lock.
#include "gui/widgets/picture_button.h"
#include "net/tls_socket.h"
#include "server/core/tls_identity.h"
#include "tests/support/client_fixture.h"
#include "tests/support/server_harness.h"

#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <algorithm>

namespace kestrel::testing {
namespace {

using server::ServerOptions;
using server::TlsOptions;
using server::testing::ServerFixture;

constexpr int kShift = 10000;

// The fingerprint of `certificate` as the openssl command computes it, in the form the client
// shows: "SHA256:" and lower-case hex without colons.
QString OpenSslFingerprint(const QString& certificate) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                   QStringLiteral("-sha256"), QStringLiteral("-in"), certificate});
    EXPECT_TRUE(openssl.waitForFinished(30000));
    const QString said = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    const qsizetype equals = said.indexOf(u'=');
    EXPECT_GT(equals, 0) << said.toStdString();
    return QStringLiteral("SHA256:") + said.mid(equals + 1).remove(u':').toLower();
}

bool Contains(const std::string& text, const QString& part) {
    return QString::fromStdString(text).contains(part);
}

// Old data folders have no [serverlink] section.
constexpr const char* kOldIni = "[serverip]\nserverip0=10.0.0.9\nserverip1=host2\nserverip2=\n"
                                "serverip3=\nserverip4=\nserverip5=\n"
                                "[loginname]\nloginname0=amy,,10.0.0.9\nloginname1=\n"
                                "loginname2=\nloginname3=\nloginname4=\nloginname5=\n"
                                "[mywindow]\ntm=0\nface=01\n";

class DesktopTlsTest : public ::testing::Test {
protected:
    // A server with its own self-signed certificate, TLS ports beside the plain ones.
    static ServerOptions WithTls(const QTemporaryDir& folder) {
        ServerOptions options;
        options.tls.portShift = kShift;
        return server::testing::WithTls(options, folder.path());
    }

    QString Fingerprint() {
        QString error;
        const auto identity =
            server::ResolveTlsIdentity(identityFolder.path(), std::nullopt, std::nullopt, &error);
        return identity ? OpenSslFingerprint(identity->certificate) : QString();
    }

    static std::unique_ptr<TestClient> Client(ServerFixture& at, const std::string& ini = {}) {
        return std::make_unique<TestClient>(at.server().options().portOffset,
                                            QStringLiteral("127.0.0.1"), ini);
    }

    // The data folder's inf.ini as the text a new client starts from.
    static std::string IniOf(const TestClient& client) {
        return gbk::ToUtf8(ReadFile(client.folder.infIni()));
    }

    QTemporaryDir identityFolder;
    ServerFixture tlsServer{WithTls(identityFolder)};
};

TEST_F(DesktopTlsTest, TheChoiceAndShiftAreRememberedPerServer) {
    // A file from before the choice existed: every server encrypted at the default shift.
    auto old = std::make_unique<TestClient>(0, QString(), kOldIni);
    LoginDialog* login = old->login();
    EXPECT_EQ(login->serverBox()->currentText(), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(login->encryptedBox()->isChecked());
    EXPECT_EQ(login->portShiftBox()->value(), 10000);
    EXPECT_TRUE(login->portShiftBox()->isEnabled());

    // A login in clear with another shift is remembered for its server only.
    tlsServer.AddUser("amy");
    auto first = Client(tlsServer);
    first->login()->encryptedBox()->setChecked(false);
    first->login()->portShiftBox()->setValue(12345);
    first->LogIn("amy");
    EXPECT_FALSE(first->state().link.Encrypted());

    auto next = Client(tlsServer, IniOf(*first));
    login = next->login();
    EXPECT_FALSE(login->encryptedBox()->isChecked());
    EXPECT_EQ(login->portShiftBox()->value(), 12345);
    EXPECT_FALSE(login->portShiftBox()->isEnabled());
    // Another server shows its own (here: a new server's) choice, and the first one's comes
    // back when it is chosen again.
    login->serverBox()->setCurrentText(QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(login->encryptedBox()->isChecked());
    EXPECT_EQ(login->portShiftBox()->value(), 10000);
    login->serverBox()->setCurrentText(QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(login->encryptedBox()->isChecked());
    EXPECT_EQ(login->portShiftBox()->value(), 12345);

    // Ticked again, the next login is encrypted, and that is remembered too.
    login->encryptedBox()->setChecked(true);
    login->portShiftBox()->setValue(kShift);
    next->prompts.answers = {true};
    next->LogIn("amy");
    EXPECT_TRUE(next->state().link.Encrypted());
    auto third = Client(tlsServer, IniOf(*next));
    EXPECT_TRUE(third->login()->encryptedBox()->isChecked());
    EXPECT_EQ(third->login()->portShiftBox()->value(), kShift);
}

TEST_F(DesktopTlsTest, OnlyAServerThatNeverAnsweredOverTlsFallsBackToPlain) {
    // This server has no TLS ports at all.
    ServerFixture plainServer;
    plainServer.AddUser("amy");
    tlsServer.AddUser("amy");

    auto legacy = Client(plainServer);
    ASSERT_TRUE(legacy->login()->encryptedBox()->isChecked());
    legacy->LogIn("amy");
    EXPECT_FALSE(legacy->state().link.Encrypted());
    EXPECT_EQ(legacy->messages(), std::vector<std::string>{});

    // Once 127.0.0.1 accepted a login over TLS, a closed TLS port there is not taken for a
    // server without TLS: the login fails instead of going on in clear.
    auto secure = Client(tlsServer);
    secure->prompts.answers = {true};
    secure->LogIn("amy");
    ASSERT_TRUE(secure->state().link.Encrypted());

    auto kept = Client(plainServer, IniOf(*secure));
    ASSERT_TRUE(kept->login()->encryptedBox()->isChecked());
    kept->TypeLogin(QStringLiteral("amy"), QStringLiteral("pw-amy"));
    ASSERT_TRUE(test::WaitUntil([&] { return !kept->messages().empty(); }));
    EXPECT_EQ(kept->messages(), std::vector<std::string>{"没有上连接服务器"});
    EXPECT_EQ(kept->rooms(), nullptr);
    EXPECT_TRUE(kept->login()->okButton()->isEnabled());

    // Unticked by the user, the same server is reached in clear.
    kept->login()->encryptedBox()->setChecked(false);
    kept->LogIn("amy");
    EXPECT_FALSE(kept->state().link.Encrypted());
}

TEST_F(DesktopTlsTest, TheUserDecidesOnAnUnknownCertificateAndAChangedOneIsRefused) {
    tlsServer.AddUser("amy");
    const QString fingerprint = Fingerprint();
    ASSERT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:")));

    auto client = Client(tlsServer);
    // No: nothing is remembered and the window stays for another try.
    client->TypeLogin(QStringLiteral("amy"), QStringLiteral("pw-amy"));
    ASSERT_TRUE(test::WaitUntil([&] { return client->login()->okButton()->isEnabled(); }));
    ASSERT_EQ(client->prompts.questions.size(), 1u);
    EXPECT_TRUE(Contains(client->prompts.questions[0], fingerprint))
        << client->prompts.questions[0];
    EXPECT_TRUE(Contains(client->prompts.questions[0], QStringLiteral("127.0.0.1")));
    EXPECT_EQ(client->rooms(), nullptr);
    EXPECT_EQ(client->messages(), std::vector<std::string>{}) << "refusing is no failure to report";
    EXPECT_FALSE(std::filesystem::exists(KnownServersPath(client->folder.root())));

    // Yes: the login goes on encrypted and the certificate is remembered.
    client->prompts.answers = {true};
    client->LogIn("amy");
    EXPECT_EQ(client->prompts.questions.size(), 2u);
    EXPECT_TRUE(client->state().link.Encrypted());
    EXPECT_EQ(client->state().link.acceptedFingerprint, fingerprint);
    const std::string known = ReadFile(KnownServersPath(client->folder.root()));

    // The next login with that file asks nothing.
    auto again = Client(tlsServer);
    WriteFile(KnownServersPath(again->folder.root()), known);
    again->LogIn("amy");
    EXPECT_EQ(again->prompts.questions, std::vector<std::string>{});
    EXPECT_TRUE(again->state().link.Encrypted());

    // Another certificate remembered for this server: refused, both fingerprints shown.
    const QString other = QStringLiteral("SHA256:") + QString(64, u'a');
    auto changed = Client(tlsServer);
    WriteFile(KnownServersPath(changed->folder.root()),
              "127.0.0.1 " + std::to_string(tlsServer.server().options().portOffset) + " " +
                  other.toStdString() + "\n");
    changed->prompts.answers = {true, true};
    changed->TypeLogin(QStringLiteral("amy"), QStringLiteral("pw-amy"));
    ASSERT_TRUE(test::WaitUntil([&] { return !changed->messages().empty(); }));
    ASSERT_EQ(changed->messages().size(), 1u);
    EXPECT_TRUE(Contains(changed->messages()[0], other)) << changed->messages()[0];
    EXPECT_TRUE(Contains(changed->messages()[0], fingerprint)) << changed->messages()[0];
    EXPECT_EQ(changed->prompts.questions, std::vector<std::string>{});
    EXPECT_TRUE(test::WaitUntil([&] { return changed->login()->okButton()->isEnabled(); }));
    EXPECT_EQ(changed->rooms(), nullptr);
}

TEST_F(DesktopTlsTest, TheLockShowsOnlyWhileTheSessionIsEncrypted) {
    tlsServer.AddUser("amy");
    tlsServer.AddUser("bob");
    const QString fingerprint = Fingerprint();

    auto plain = Client(tlsServer);
    plain->login()->encryptedBox()->setChecked(false);
    plain->LogIn("bob");
    plain->Enter(0);
    EXPECT_FALSE(plain->window()->lock()->isVisible());

    auto secure = Client(tlsServer);
    secure->prompts.answers = {true};
    secure->LogIn("amy");
    ASSERT_TRUE(secure->state().link.Encrypted());
    // The window opens with the link the login took; what follows on the room's channels
    // (the session token they open with) is the server's and the engine's part.
    secure->rooms()->roomList()->setCurrentRow(0);
    ButtonWithText(secure->rooms(), QStringLiteral("进入房间"))->click();
    ASSERT_NE(secure->window(), nullptr);
    QLabel* lock = secure->window()->lock();
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(lock->pixmap().isNull());
    EXPECT_TRUE(lock->toolTip().contains(fingerprint)) << lock->toolTip().toStdString();
    // It sits on the title band, clear of the program's name.
    const QLabel* title = secure->window()->title();
    EXPECT_GE(lock->x(), title->x() + title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_TRUE(title->geometry().contains(lock->geometry()));
}

} // namespace
} // namespace kestrel::testing
