/*
 * Sets up a throwaway PostgreSQL cluster for tests and gives its address to the code under test.
 * The constructor finds the newest installed server programs, has initdb build a data folder
 * inside a temporary directory, and then starts the server on a probed free local port, trying up
 * to five times. Every tool runs through RunTool, which uses runuser to run it as the postgres
 * user when the test runs as root, and reports any failure to gtest with the tool's output and the
 * server log. When setup fails, running_ stays false. CreateDatabase, UrlOf and LocationOf reach
 * the cluster through the stored port and User(), and the destructor stops a server that is still
 * running.
 */
#include "tests/support/postgres_cluster.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrel::server::testing {

namespace {

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
QString FindBinaries() {
    // Numeric collation sorts "9" before "15", and scanning from the end picks the highest version
    // that has both initdb and pg_ctl. The result is empty when no version has them.
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), numeric);
    for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
        const QString bin = root.filePath(*version + "/bin");
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin;
    }
    return {};
}

// Binding to port 0 lets the system pick a free port, which is released again when probe is
// destroyed. A failed listen gives 0.
int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

PostgresCluster::PostgresCluster(const QString& password) {
    bin_ = FindBinaries();
    if (bin_.isEmpty()) {
        ADD_FAILURE() << "no PostgreSQL server under /usr/lib/postgresql/*/bin: run "
                         "scripts/install-deps";
        return;
    }
    if (!dir_.isValid()) {
        ADD_FAILURE() << "no temporary folder for the cluster";
        return;
    }
    // The PostgreSQL tools refuse to run as root, so under root they run as the postgres user
    // instead.
    asPostgresUser_ = geteuid() == 0;
    if (asPostgresUser_) {
        const passwd* owner = getpwnam("postgres");
        if (!owner) {
            ADD_FAILURE() << "running as root, but there is no postgres user to run the cluster";
            return;
        }
        // The postgres user must own the folder to create the data and log files inside it.
        if (chown(QFile::encodeName(dir_.path()).constData(), owner->pw_uid, owner->pw_gid) != 0) {
            ADD_FAILURE() << "cannot give the cluster folder to the postgres user";
            return;
        }
    }
    // Every connection starts as trust. When a password is given, only TCP connections switch to
    // scram-sha-256, while socket connections stay trust. --no-sync skips flushing to speed up
    // setup.
    QStringList initdb = {"-D",   dir_.filePath("data"), "-U",       User(), "--auth=trust", "-E",
                          "UTF8", "--locale=C",          "--no-sync"};
    if (!password.isEmpty()) {
        QFile file(dir_.filePath("superuser-password"));
        if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8() + '\n') < 0) {
            ADD_FAILURE() << "cannot write the cluster's password file";
            return;
        }
        file.close();
        // ReadOther lets the postgres user running initdb read a file that belongs to the test's
        // user.
        file.setPermissions(QFile::ReadOwner | QFile::ReadOther);
        initdb << "--auth-host=scram-sha-256"
               << "--pwfile=" + file.fileName();
    }
    if (!RunTool("initdb", initdb, true))
        return;
    // Another process may take the probed port before the server does; try a few.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        // A port of 0 means the probe failed, so that attempt counts as a failure and the loop
        // tries again.
        port_ = FreePort();
        running_ = port_ != 0 && Start();
    }
}

PostgresCluster::~PostgresCluster() {
    if (running_)
        Stop();
}

bool PostgresCluster::Start() {
    // The socket directory is the temporary folder, which keeps it out of shared system paths.
    // Turning off fsync and full page writes trades durability for speed in a throwaway cluster.
    const QString settings = QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 "
                                            "-c unix_socket_directories=%2 -c fsync=off "
                                            "-c full_page_writes=off")
                                 .arg(port_)
                                 .arg(dir_.path());
    // -w waits up to 60 seconds for the server to accept connections, so a true result means it is
    // ready.
    running_ = RunTool("pg_ctl",
                       {"start", "-w", "-t", "60", "-D", dir_.filePath("data"), "-l",
                        dir_.filePath("server.log"), "-o", settings},
                       true);
    return running_;
}

bool PostgresCluster::Stop() {
    const bool stopped =
        RunTool("pg_ctl", {"stop", "-w", "-m", "fast", "-D", dir_.filePath("data")}, true);
    // If stopping fails, running_ stays true, so the destructor tries again.
    running_ = !stopped;
    return stopped;
}

bool PostgresCluster::CreateDatabase(const QString& name) {
    // Through the socket, which takes no password.
    return RunTool("createdb",
                   {"-h", dir_.path(), "-p", QString::number(port_), "-U", User(), name}, true);
}

QString PostgresCluster::UrlOf(const QString& database) const {
    // The URL carries no password, so a cluster that has one needs it supplied separately.
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(User()).arg(port_).arg(database);
}

StoreLocation PostgresCluster::LocationOf(const QString& database) const {
    StoreLocation location;
    location.backend = StoreLocation::Backend::Postgres;
    location.host = QStringLiteral("127.0.0.1");
    location.port = port_;
    location.user = User();
    location.database = database;
    return location;
}

bool PostgresCluster::RunTool(const QString& tool, const QStringList& arguments, bool asOwner) {
    QProcess process;
    // The postgres user may not be allowed into the test's own folder.
    process.setWorkingDirectory(dir_.path());
    if (asOwner && asPostgresUser_)
        process.start("runuser",
                      QStringList{"-u", "postgres", "--", bin_ + '/' + tool} + arguments);
    else
        process.start(bin_ + '/' + tool, arguments);
    // A run that has not finished within 120 seconds counts as a failure.
    const bool done = process.waitForFinished(120000);
    if (done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // The log may be missing, for example when initdb fails. The open then fails, and the failure
    // message gets an empty log section.
    QFile log(dir_.filePath("server.log"));
    log.open(QIODevice::ReadOnly);
    ADD_FAILURE() << tool.toStdString()
                  << " failed: " << process.readAllStandardError().toStdString()
                  << process.readAllStandardOutput().toStdString() << "\nserver log:\n"
                  << log.readAll().toStdString();
    return false;
}

} // namespace kestrel::server::testing
