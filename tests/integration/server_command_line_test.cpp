#include "net/tls_certificate.h"
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "server/store/sqlite_store.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/server_harness.h"
#include "tests/support/server_program.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace kestrel::server::testing {
namespace {

// Logs in on the account port at `offset`; the reply's code, or -1 without a reply.
int LoginCode(int offset, const std::string& name, const std::string& password) {
    const auto reply = LogIn(PortFor(Channel::Account, 0, offset), name, password);
    return reply ? reply->code : -1;
}

class ServerCommandLine : public ::testing::Test {
protected:
    QStringList With(QStringList arguments) {
        return QStringList{"--data", dir.path()} + arguments;
    }
    QTemporaryDir dir;
};

TEST_F(ServerCommandLine, HelpDocumentsEveryFormAndVersionAnswers) {
    for (const QStringList& arguments :
         {QStringList{"--help"}, QStringList{"--data", "x", "room", "--help"}}) {
        const ServerOutcome help = RunServer(arguments);
        EXPECT_EQ(help.exitCode, 0);
        for (const char* form : {"--data DIR [--port-offset N] [--listen ADDR] [--threads N]",
                                 "add-user NAME PASSWORD", "set-level NAME ROOM|all LEVEL",
                                 "room INDEX [--name TEXT] [--open y|n] [--limit N]", "limit [N]"})
            EXPECT_TRUE(help.out.contains(QString::fromUtf8(form))) << form;
    }
    const ServerOutcome version = RunServer({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("kestrel-server "));
}

TEST_F(ServerCommandLine, SetsUpUsersLevelsAndRooms) {
    EXPECT_EQ(RunServer(With({"add-user", "alice", "secret99"})).exitCode, 0);
    const ServerOutcome again = RunServer(With({"add-user", "alice", "other"}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("exists"));
    EXPECT_EQ(RunServer(With({"add-user", "bob", "-"}), "from-stdin\n").exitCode, 0);
    EXPECT_EQ(RunServer(With({"set-level", "alice", "all", "90"})).exitCode, 0);
    EXPECT_EQ(RunServer(With({"set-level", "alice", "3", "30"})).exitCode, 0);
    EXPECT_EQ(RunServer(With({"set-level", "nobody", "3", "30"})).exitCode, 1);
    EXPECT_EQ(RunServer(With({"room", "2", "--name", QString::fromUtf8("大厅"), "--open", "n",
                              "--limit", "99", "--password", "pw"}))
                  .exitCode,
              0);
    const ServerOutcome shown = RunServer(With({"room", "2"}));
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.out.contains(QString::fromUtf8("大厅"))) << shown.out.toStdString();
    EXPECT_EQ(RunServer(With({"room", "3", "--name", QString::fromUtf8("大厅")})).exitCode, 1);

    SqliteStore store(dir.path().toStdString());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.Levels("alice")[3], 30);
    EXPECT_EQ(store.Levels("alice")[9], 90);
    EXPECT_TRUE(VerifyPassword("from-stdin", store.FindAccount("bob")->passwordHash));
    const RoomSettings room = store.Rooms()[2];
    EXPECT_EQ(room.name, Gbk("大厅"));
    EXPECT_FALSE(room.open);
    EXPECT_EQ(room.limit, 99);
    EXPECT_EQ(room.password, "pw");
}

// From a pipe the first line is the password, without its line end and without a prompt that
// would mix with the program's output.
TEST_F(ServerCommandLine, AddUserReadsThePasswordFromAPipe) {
    const struct {
        const char* name;
        QByteArray input;
        int exitCode;
        const char* password; // the stored one, when created
    } cases[] = {
        {"bob", "piped-pw\nsecond line\n", 0, "piped-pw"},
        {"carol", "crlf-pw\r\n", 0, "crlf-pw"},
        {"dave", "no-line-end", 0, "no-line-end"},
        {"erin", "", 1, nullptr},
        {"frank", "x\n", 2, nullptr}, // one byte is too short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerOutcome outcome = RunServer(With({"add-user", c.name, "-"}), c.input);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(outcome.out, QStringLiteral("account \"%1\" created\n").arg(c.name));
            EXPECT_EQ(outcome.err, QString());
        }
    }
    SqliteStore store(dir.path().toStdString());
    ASSERT_TRUE(store.ok());
    for (const auto& c : cases) {
        const auto account = store.FindAccount(c.name);
        ASSERT_EQ(account.has_value(), c.password != nullptr) << c.name;
        if (account) {
            EXPECT_TRUE(VerifyPassword(c.password, account->passwordHash)) << c.name;
        }
    }
}

// At a terminal the password is asked for on stderr, twice, and the typing is not echoed; the
// terminal echoes again afterwards.
TEST_F(ServerCommandLine, AddUserAsksForThePasswordUnseenAtATerminal) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        int exitCode;
    } cases[] = {
        {"gina", "typed-secret", "typed-secret", 0},
        {"hugo", "typed-one", "typed-two", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const QString terminal = QString::fromLocal8Bit(ptsname(master));
        // Held open so that the terminal outlives the program and can be read afterwards.
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);

        QProcess process;
        process.setStandardInputFile(terminal);
        process.setReadChannel(QProcess::StandardError); // where the prompts go
        process.start(QStringLiteral(KESTREL_SERVER_BINARY), With({"add-user", c.name, "-"}));
        ASSERT_TRUE(process.waitForStarted());
        QString err;
        const auto waitForErr = [&](const QString& text) {
            QDeadlineTimer deadline(30000);
            while (!err.contains(text) && !deadline.hasExpired() &&
                   process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                err += QString::fromUtf8(process.readAllStandardError());
            return err.contains(text);
        };
        const auto type = [master](const char* line) {
            const std::string typed = std::string(line) + "\n";
            return write(master, typed.data(), typed.size()) == ssize_t(typed.size());
        };
        ASSERT_TRUE(waitForErr(QStringLiteral("Password for %1: ").arg(c.name)))
            << err.toStdString();
        ASSERT_TRUE(type(c.first));
        ASSERT_TRUE(waitForErr(QStringLiteral("Repeat the password: "))) << err.toStdString();
        ASSERT_TRUE(type(c.second));
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
                      QStringLiteral("account \"%1\" created\n").arg(c.name));
        }

        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::string shown;
        char buffer[256];
        for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(count));
        EXPECT_EQ(shown.find("typed"), std::string::npos) << "echoed: " << shown;
        termios settings{};
        ASSERT_EQ(tcgetattr(slave, &settings), 0);
        EXPECT_TRUE(settings.c_lflag & ECHO) << "echo is back on";
        close(slave);
        close(master);
    }
    SqliteStore store(dir.path().toStdString());
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.FindAccount("gina").has_value());
    EXPECT_TRUE(VerifyPassword("typed-secret", store.FindAccount("gina")->passwordHash));
    EXPECT_FALSE(store.FindAccount("hugo").has_value());
}

TEST_F(ServerCommandLine, TheServerLimitIsShownAndChanged) {
    const ServerOutcome shown = RunServer(With({"limit"}));
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, "server limit: 500 users\n");
    const ServerOutcome set = RunServer(With({"limit", "2500"}));
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_EQ(set.out, "server limit: 2500 users\n");
    for (const char* bad : {"0", "100001", "12x", ""}) {
        const ServerOutcome outcome = RunServer(With({"limit", bad}));
        EXPECT_EQ(outcome.exitCode, 2) << bad;
        EXPECT_TRUE(outcome.err.contains("N must be 1 to 100000")) << bad;
    }
    for (const QStringList& arguments :
         {QStringList{"limit", "3", "4"}, QStringList{"limit", "-1"}})
        EXPECT_EQ(RunServer(With(arguments)).exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_EQ(RunServer(With({"limit"})).out, "server limit: 2500 users\n");
    SqliteStore store(dir.path().toStdString());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.ServerLimit(), 2500);
}

TEST_F(ServerCommandLine, BadArgumentsSayWhatIsWrongAndFail) {
    ASSERT_EQ(RunServer(With({"add-user", "alice", "secret99"})).exitCode, 0);
    const QStringList cases[] = {
        {"add-user", "alice", "secret99"},
        {"frobnicate"},
        {"--frobnicate"},
        {"--data"},
        {"add-user", "a", "secret"},
        {"add-user", "onlyname"},
        {"set-level", "alice", "10", "5"},
        {"set-level", "alice", "0", "101"},
        {"set-level", "alice", "0", "abc"},
        {"room", "10"},
        {"room", "0", "--limit", "0"},
        {"room", "0", "--open", "maybe"},
        {"room", "0", "--name", "a(b"},
        {"--port-offset", "abc"},
        {"--listen", "not-an-address"},
        {"--threads", "0"},
        {"--threads", "11"},
        {"add-user", "carol", "secret", "--listen", "0.0.0.0"},
        {"limit", "--threads", "2"},
        {"fingerprint", "extra"},
        {"--tls-cert", "c.pem", "fingerprint"},
        {"--tls-cert", "c.pem", "--tls-key", "k.pem", "limit"},
        {"--tls-cert", "missing.pem", "--tls-key", "missing.pem", "fingerprint"},
        {"--require-tls", "--no-tls"},
        {"--tls-port-shift", "0"},
        {"--tls-port-shift", "60000", "--port-offset", "5000"},
        {"--no-tls", "--tls-port-shift", "5"},
        {"limit", "--require-tls"},
    };
    for (const QStringList& arguments : cases) {
        const ServerOutcome outcome = RunServer(With(arguments));
        EXPECT_NE(outcome.exitCode, 0) << arguments.join(' ').toStdString();
        EXPECT_FALSE(outcome.err.isEmpty()) << arguments.join(' ').toStdString();
    }
    EXPECT_NE(RunServer({"room", "0"}).exitCode, 0) << "no --data";
}

TEST_F(ServerCommandLine, FingerprintNamesTheDataFoldersOwnCertificateFromFirstUseOn) {
    const ServerOutcome first = RunServer(With({"fingerprint"}));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(QRegularExpression("^SHA256:[0-9a-f]{64}\n$").match(first.out).hasMatch())
        << first.out.toStdString();
    EXPECT_EQ(RunServer(With({"fingerprint"})).out, first.out);
    EXPECT_TRUE(QFile::exists(dir.filePath("tls/certificate.pem")));
}

TEST_F(ServerCommandLine, ServesUntilSigtermAndTellsClientsFirst) {
    ASSERT_EQ(RunServer(With({"add-user", "alice", "secret99"})).exitCode, 0);
    QProcess server;
    const int offset = StartServing(server, With({"--threads", "3"}));
    ASSERT_NE(offset, 0) << server.readAllStandardError().toStdString();

    AccountConnection account;
    ASSERT_TRUE(account.Connect(PortFor(Channel::Account, 0, offset)));
    CdbMsg login;
    login.code = account::kLogin;
    login.name = "alice";
    login.password = "secret99";
    account.Send(login);
    const auto reply = account.Next();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->code, account::kLoginAccepted);
    TextConnection text;
    ASSERT_TRUE(text.Connect(PortFor(Channel::Text, 5, offset)));
    text.Send(EnterRecord(MakeFullName(reply->image, reply->grade, "alice", ""), "05:05:05"));
    ASSERT_TRUE(text.Next());

    server.terminate(); // SIGTERM
    const auto stop = text.Next();
    ASSERT_TRUE(stop);
    EXPECT_EQ(CommandOf(*stop), '9');
    EXPECT_TRUE(text.WaitClosed());
    ASSERT_TRUE(test::WaitUntil([&] { return server.state() == QProcess::NotRunning; }));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QByteArray log = server.readAllStandardError();
    EXPECT_FALSE(log.contains("secret99")) << "a password reached the log";
}

// A store URL is checked before anything is opened, and a password never goes in one: the
// process list would show it.
TEST_F(ServerCommandLine, StoreUrlsAreCheckedAndHoldNoPassword) {
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"--store", "postgresql://kestrel:s3cret@127.0.0.1/db", "limit"}, "PGPASSFILE"},
        {{"--store", "postgresql://kestrel@127.0.0.1/db?password=s3cret", "limit"}, "PGPASSFILE"},
        {{"--store", "postgresql://kestrel@127.0.0.1/", "limit"}, "needs a database"},
        {{"--store", "postgresql://kestrel@127.0.0.1/db?sslmode=require%20x", "limit"}, "sslmode"},
        {{"--store", "postgresql://kestrel@127.0.0.1/db?options=-cx", "limit"}, "\"options\""},
        {{"--store", "mysql://kestrel@127.0.0.1/db", "limit"}, "sqlite: or postgresql://"},
        {{"--store", "sqlite:", "limit"}, "sqlite: needs a file"},
        {{"--server-name", "east", "limit"}, "one server only"},
        {{"--store", "postgresql://k@127.0.0.1/db", "--server-name", "no spaces", "limit"},
         "--server-name must"},
        {{"import", "postgresql://k@127.0.0.1/db"}, "sqlite:PATH"},
        {{"import"}, "sqlite:PATH"},
        {{"migrate", "now"}, "migrate takes no value"},
        {{"--store", "sqlite:x.sqlite", "fingerprint"}, "fingerprint takes no store"},
    };
    for (const auto& c : cases) {
        const ServerOutcome outcome = RunServer(With(c.arguments));
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.contains(c.says)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains("s3cret") || outcome.out.contains("s3cret"));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("kestrel.sqlite"))) << "nothing was opened";

    // Nothing listens on port 1: the server and the commands say which store failed.
    for (const QStringList& arguments :
         {QStringList{"limit"}, QStringList{"--no-tls"}, QStringList{"migrate"}}) {
        const ServerOutcome outcome = RunServer(
            With(QStringList{"--store", "postgresql://kestrel@127.0.0.1:1/kestrel"} + arguments));
        EXPECT_EQ(outcome.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains("cannot open the store "
                                         "postgresql://kestrel@127.0.0.1:1/kestrel"))
            << outcome.err.toStdString();
    }
}

// The data folder of the first release serves and changes as it did, and is upgraded on the way.
TEST_F(ServerCommandLine, AFirstReleaseDataFolderKeepsWorking) {
    const QString fixture = QStringLiteral(KESTREL_STORE_FIXTURES "/kestrel-v1.sqlite");
    QTemporaryDir untouched;
    ASSERT_TRUE(QFile::copy(fixture, untouched.filePath("kestrel.sqlite")));
    const ServerOutcome migrated = RunServer({"--data", untouched.path(), "migrate"});
    EXPECT_EQ(migrated.exitCode, 0) << migrated.err.toStdString();
    EXPECT_EQ(migrated.out, "store sqlite:" + untouched.filePath("kestrel.sqlite") +
                                ": schema version 4, upgraded from 1\n");

    ASSERT_TRUE(QFile::copy(fixture, dir.filePath("kestrel.sqlite")));
    QFile::setPermissions(dir.filePath("kestrel.sqlite"), QFile::ReadOwner | QFile::WriteOwner);
    const ServerOutcome room = RunServer(With({"room", "2"}));
    EXPECT_EQ(room.exitCode, 0) << room.err.toStdString();
    EXPECT_EQ(room.out,
              QString::fromUtf8("room 2: name \"大厅\", open n, limit 99, password set\n"));
    EXPECT_EQ(RunServer(With({"limit"})).out, "server limit: 777 users\n");
    EXPECT_EQ(RunServer(With({"migrate"})).out, "store sqlite:" + dir.filePath("kestrel.sqlite") +
                                                    ": schema version 4, up to date\n");

    QProcess server;
    const int offset = StartServing(server, With({"--no-tls"}));
    ASSERT_NE(offset, 0) << server.readAllStandardError().toStdString();
    EXPECT_EQ(LoginCode(offset, "alice", "alice-pw1"), account::kLoginAccepted);
    EXPECT_EQ(LoginCode(offset, Gbk("张三"), "zhang-pw"), account::kLoginAccepted);
    const ServerOutcome second = RunServer(With({"--no-tls", "--port-offset", "30000"}));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("another server")) << second.err.toStdString();
    // A server that crashed on this host leaves its name to the next at once.
    server.kill();
    ASSERT_TRUE(server.waitForFinished(30000));
    QProcess restarted;
    ASSERT_NE(StartServing(restarted, With({"--no-tls"})), 0)
        << restarted.readAllStandardError().toStdString();
    restarted.terminate();
    EXPECT_TRUE(restarted.waitForFinished(30000));
}

// Servers on one PostgreSQL store: shared accounts, each server its own levels, rooms and limit;
// another server's SQLite folder imported with every login intact.
TEST_F(ServerCommandLine, ServersShareAPostgresStore) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(cluster.CreateDatabase("shared"));
    const QString url = cluster.UrlOf("shared");
    const auto on = [&](const QString& server, const QStringList& arguments) {
        return RunServer(QStringList{"--store", url, "--server-name", server} + arguments);
    };
    ServerOutcome outcome = on("east", {"migrate"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, "store " + url + ": schema version 4, made new\n");

    // A copy: reading the file leaves SQLite's side files beside it.
    const QString copy = dir.filePath("first-release.sqlite");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_STORE_FIXTURES "/kestrel-v1.sqlite"), copy));
    outcome = on("north", {"import", "sqlite:" + copy});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, "imported 2 accounts, 11 levels, the rooms and the user limit into "
                           "server \"north\" of " +
                               url + "\n");
    outcome = on("east", {"add-user", "alice", "other-pw"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains("exists")) << outcome.err.toStdString();

    EXPECT_EQ(on("east", {"add-user", "bob", "bob-pw"}).exitCode, 0);
    EXPECT_EQ(on("east", {"set-level", "bob", "3", "80"}).exitCode, 0);
    EXPECT_EQ(on("east", {"room", "1", "--name", "East"}).exitCode, 0);
    EXPECT_EQ(on("west", {"limit", "42"}).exitCode, 0);
    EXPECT_EQ(on("east", {"limit"}).out, "server limit: 500 users\n");
    EXPECT_EQ(on("north", {"limit"}).out, "server limit: 777 users\n");
    // KESTREL_STORE names the store as --store does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTREL_STORE", url);
    EXPECT_EQ(RunServer({"--server-name", "west", "limit"}, {}, environment).out,
              "server limit: 42 users\n");
    EXPECT_TRUE(RunServer({"--server-name", "west", "room", "1"}, {}, environment)
                    .out.startsWith(QString::fromUtf8("room 1: name \"茶话室\"")));

    QProcess server;
    const int offset = StartServing(server, QStringList{"--data", dir.path(), "--no-tls", "--store",
                                                        url, "--server-name", "north"});
    ASSERT_NE(offset, 0) << server.readAllStandardError().toStdString();
    EXPECT_TRUE(
        server.readAllStandardOutput().contains("store " + url.toUtf8() + " as server \"north\""));
    EXPECT_EQ(LoginCode(offset, "alice", "alice-pw1"), account::kLoginAccepted);
    EXPECT_EQ(LoginCode(offset, Gbk("张三"), "zhang-pw"), account::kLoginAccepted);
    EXPECT_EQ(LoginCode(offset, "bob", "bob-pw"), account::kLoginAccepted);
    const ServerOutcome second =
        RunServer({"--data", dir.filePath("second"), "--no-tls", "--store", url, "--server-name",
                   "north", "--port-offset", "30000"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("another server")) << second.err.toStdString();
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(30000));
    EXPECT_FALSE(QFile::exists(dir.filePath("kestrel.sqlite"))) << "the shared store served";
}

// The store's password comes from libpq's password file, which PGPASSFILE may name.
TEST_F(ServerCommandLine, TheStorePasswordComesFromThePasswordFile) {
    const QString password = QStringLiteral("cluster-pw-7");
    PostgresCluster cluster(password);
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(cluster.CreateDatabase("secured"));
    const QStringList arguments = {"--store", cluster.UrlOf("secured"), "limit"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGPASSFILE", dir.filePath("no-such-file"));
    const ServerOutcome refused = RunServer(arguments, {}, environment);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("cannot open the store")) << refused.err.toStdString();

    QFile file(dir.filePath("pgpass"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("127.0.0.1:%1:secured:%2:%3\n")
                   .arg(cluster.port())
                   .arg(PostgresCluster::User(), password)
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a readable one
    environment.insert("PGPASSFILE", file.fileName());
    const ServerOutcome admitted = RunServer(arguments, {}, environment);
    EXPECT_EQ(admitted.exitCode, 0) << admitted.err.toStdString();
    EXPECT_EQ(admitted.out, "server limit: 500 users\n");
}

TEST_F(ServerCommandLine, SighupReadsARenewedCertificateAndKeepsTheCurrentOneForABrokenPair) {
    ASSERT_EQ(RunServer(With({"add-user", "alice", "secret99"})).exitCode, 0);
    const QString certificate = dir.filePath("certificate.pem");
    const QString key = dir.filePath("key.pem");
    QString error;
    ASSERT_TRUE(MakeSelfSignedIdentity(certificate, key, "first.example", &error))
        << error.toStdString();
    const QString first = FingerprintOfPemFile(certificate, &error);
    QProcess server;
    const int offset = StartServing(server, With({"--tls-cert", certificate, "--tls-key", key}));
    ASSERT_EQ(server.state(), QProcess::Running);
    const int tlsAccount = PortFor(Channel::Account, 0, offset) + 10000;
    // What a new connection is shown.
    const auto shown = [&] {
        TlsSocket socket(TestClientTls());
        EXPECT_TRUE(ConnectEncrypted(socket, tlsAccount, std::nullopt));
        return socket.peerFingerprint();
    };
    QByteArray log;
    const auto logSays = [&](const char* text) {
        return test::WaitUntil([&] {
            log += server.readAllStandardError();
            return log.contains(text);
        });
    };
    EXPECT_EQ(shown(), first);

    // Renewed in place, as an ACME client does.
    ASSERT_TRUE(MakeSelfSignedIdentity(certificate, key, "second.example", &error));
    const QString second = FingerprintOfPemFile(certificate, &error);
    ASSERT_NE(second, first);
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(logSays("certificate reloaded")) << log.toStdString();
    EXPECT_EQ(shown(), second);

    // A key that is not the certificate's: the renewed pair stays.
    QTemporaryDir other;
    ASSERT_TRUE(MakeSelfSignedIdentity(other.filePath("c.pem"), other.filePath("k.pem"),
                                       "third.example", &error));
    ASSERT_TRUE(QFile::remove(key));
    ASSERT_TRUE(QFile::copy(other.filePath("k.pem"), key));
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(logSays("keeping the current TLS certificate")) << log.toStdString();
    EXPECT_EQ(shown(), second);

    // A login over TLS still works, and its session token never reaches the log.
    MediaConnection account;
    ASSERT_TRUE(account.ConnectTls(tlsAccount, std::nullopt));
    CdbMsg login;
    login.code = account::kLogin;
    login.name = "alice";
    login.password = "secret99";
    account.Send(RecordBytes(login));
    ASSERT_TRUE(account.WaitForBytes(static_cast<qsizetype>(kSessionTokenRecordBytes)));
    ASSERT_TRUE(logSays("logged in"));
    const QByteArray token = account.received().mid(6, 16);
    server.terminate();
    ASSERT_TRUE(test::WaitUntil([&] { return server.state() == QProcess::NotRunning; }));
    log += server.readAllStandardError();
    EXPECT_FALSE(log.contains(token.toHex())) << "the session token reached the log";
    EXPECT_FALSE(log.contains(token.toHex().toUpper()));
    EXPECT_FALSE(log.contains(token));
}

} // namespace
} // namespace kestrel::server::testing
