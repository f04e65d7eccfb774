/*
 * Holds this server's name on the store under a holder string built from the host name, the
 * process id and, for a second or later lease in the same process, an ordinal. Take asks the store
 * once. When another holder has the name, Take takes it over only if that holder is a process of
 * this host that has ended; success starts the renewal timer. Renew retakes the lease each
 * interval and logs only changes of hands. The destructor releases the name only after a
 * successful Take.
 */
#include "server/store/server_lease.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSysInfo>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace kestrel::server {

namespace {

QString HolderPrefix() {
    return QSysInfo::machineHostName() + QStringLiteral(" pid ");
}

// Whether `holder` names a process of this host that no longer runs.
bool EndedHere(const QString& holder) {
    if (!holder.startsWith(HolderPrefix()))
        return false;
    bool number = false;
    // For "host pid 4321 #2", the text after the prefix is "4321 #2", and its first
    // space-separated field is 4321.
    const qint64 pid = holder.mid(HolderPrefix().size()).section(' ', 0, 0).toLongLong(&number);
    // Signal 0 only tests whether the process exists. ESRCH means none does, while a failure such
    // as EPERM counts as still running.
    return number && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A process normally runs one server; any further one (tests run several) holds its places
// under a holder of its own.
QString NewHolder() {
    static std::atomic<int> leases{0};
    // The first lease of the process gets no suffix; the second gets " #2".
    const int earlier = leases++;
    QString holder = HolderPrefix() + QString::number(QCoreApplication::applicationPid());
    if (earlier > 0)
        holder += QStringLiteral(" #%1").arg(earlier + 1);
    return holder;
}

} // namespace

ServerLease::ServerLease(SqlStore& store) : store_(store), holder_(NewHolder()) {
    renewal_.setInterval(kRenewal);
    QObject::connect(&renewal_, &QTimer::timeout, [this] { Renew(); });
}

ServerLease::~ServerLease() {
    if (held_)
        store_.ReleaseServerLease(holder_);
}

bool ServerLease::Take(QString* error) {
    QString heldBy;
    const SqlStore::Lease lease = store_.TakeServerLease(holder_, kDuration, &heldBy);
    if (lease == SqlStore::Lease::Failed) {
        *error = QStringLiteral("cannot take this server's name on the store");
        return false;
    }
    if (lease == SqlStore::Lease::HeldElsewhere) {
        if (!EndedHere(heldBy) || !store_.TakeOverServerLease(heldBy, holder_, kDuration)) {
            *error = QStringLiteral("another server (%1) runs under this name on the store; "
                                    "one that ended without stopping frees it within %2 s")
                         .arg(heldBy)
                         .arg(kDuration.count());
            return false;
        }
        qInfo().noquote() << "store: took this server's name over from" << heldBy
                          << "which has ended";
    }
    held_ = true;
    renewal_.start();
    return true;
}

void ServerLease::Renew() {
    QString heldBy;
    const SqlStore::Lease lease = store_.TakeServerLease(holder_, kDuration, &heldBy);
    // The store logs its own outages; the name changing hands is this lease's to tell.
    if (lease == SqlStore::Lease::HeldElsewhere && !lost_)
        qWarning().noquote() << "store: another server" << heldBy
                             << "took this server's name while its lease was not renewed";
    else if (lease == SqlStore::Lease::Held && lost_)
        qInfo().noquote() << "store: this server holds its name again";
    // A failed renewal leaves lost_ as it was, so a store outage reports neither a loss nor a
    // recovery.
    if (lease != SqlStore::Lease::Failed)
        lost_ = lease == SqlStore::Lease::HeldElsewhere;
}

} // namespace kestrel::server
