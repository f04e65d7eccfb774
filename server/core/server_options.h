// How a server instance listens and what it tolerates from its peers.
#pragma once

#include "server/core/hash_jobs.h"
#include "server/core/password.h"
#include "server/core/record_link.h"

#include <QHostAddress>
#include <chrono>

namespace kestrel::server {

struct MediaLimits {
    // An audio or video connection that belongs to no member yet (a client may connect before
    // its enter record) waits this long for its user, then it is closed.
    std::chrono::milliseconds pairTimeout{10000};
    // The holder's video bytes pausing this long end the picture they carry: a client sends one
    // picture per write, so the relay need not wait for the next one's start code.
    std::chrono::milliseconds picturePause{8};
};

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
    MediaLimits media;
};

} // namespace kestrel::server
