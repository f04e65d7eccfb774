// How a server instance listens and what it tolerates from its peers.
#pragma once

#include "server/core/hash_jobs.h"
#include "server/core/password.h"
#include "server/core/record_link.h"

#include <QHostAddress>
#include <chrono>

namespace kestrel::server {

struct ServerOptions {
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    int portOffset = 0;
    LinkLimits link;
    // Records one user may send: this many at once, refilled over the window. Well above the
    // client's own limit of four lines in twelve seconds.
    int floodCapacity = 20;
    std::chrono::milliseconds floodWindow{10000};
    HashCost hashCost = InteractiveHashCost();
    // Threads serving the rooms (room r on thread r % threads); 0: one per core. At most ten.
    int roomThreads = 0;
    HashJobLimits hashJobs;
};

} // namespace kestrel::server
