// A running server's hold on its name on the store: taken at start, renewed every 10 s and
// lasting 30 s, so a second server under the same name is refused while this one runs, and a
// server that died frees its name within 30 s.
#pragma once

#include "server/store/sql_store.h"

#include <QString>
#include <QTimer>
#include <chrono>

namespace kestrel::server {

class ServerLease {
public:
    static constexpr std::chrono::seconds kRenewal{10};
    static constexpr std::chrono::seconds kDuration{30};

    // Holds the lease for this process, as "HOST pid PID" (and " #N" for the Nth server of the
    // process).
    explicit ServerLease(SqlStore& store);
    // Gives the name up when held.
    ~ServerLease();
    ServerLease(const ServerLease&) = delete;
    ServerLease& operator=(const ServerLease&) = delete;

    // Takes the lease and renews it from now on, on the calling thread's event loop; false
    // with `error` saying why not. A lease left by a process of this host that has ended is
    // taken over at once, so a server restarted after a crash need not wait for it to run out.
    bool Take(QString* error);
    const QString& holder() const { return holder_; }

private:
    void Renew();

    SqlStore& store_;
    QString holder_;
    QTimer renewal_;
    bool held_ = false;
    bool lost_ = false;
};

} // namespace kestrel::server
