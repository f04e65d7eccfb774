// A private PostgreSQL server for tests: a cluster made with initdb in a temporary folder,
// listening on 127.0.0.1 at a free port and on a socket inside that folder, stopped and removed
// with this object. Run as root (as CI is), the cluster belongs to the postgres user, since
// PostgreSQL refuses to run as root. Anything missing fails the test: these tests never skip.
#pragma once

#include "server/store/store_location.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrel::server::testing {

class PostgresCluster {
public:
    // Starts the cluster; a failure is a test failure, and ok() is false. With a password,
    // connections over TCP must give it (the socket stays open to the tools without one).
    explicit PostgresCluster(const QString& password = {});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return running_; }
    int port() const { return port_; }
    // The superuser every test connects as.
    static QString User() { return QStringLiteral("kestrel"); }

    // Makes a new empty database; false (and a test failure) when it could not.
    bool CreateDatabase(const QString& name);
    QString UrlOf(const QString& database) const;
    StoreLocation LocationOf(const QString& database) const;

    // Stops and starts the same cluster on the same port, for outages.
    bool Stop();
    bool Start();

private:
    // Runs one of the cluster's programs (as the cluster's owner where it must not be root);
    // false, with what it printed recorded as a failure, unless it succeeds.
    bool RunTool(const QString& tool, const QStringList& arguments, bool asOwner);

    QTemporaryDir dir_;
    QString bin_;
    bool asPostgresUser_ = false;
    int port_ = 0;
    bool running_ = false;
};

} // namespace kestrel::server::testing
