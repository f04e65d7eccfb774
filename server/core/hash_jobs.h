// Password hashing and checking off the event loop: Argon2id takes about 0.1 s at the default
// cost, and every room's chat waits while the loop does it. A few worker threads do the work;
// results come back on the owner's thread. The jobs waiting or running are bounded for the
// whole server and for each peer address, so a flood of logins cannot queue unbounded work.
#pragma once

#include "server/core/thread_mailbox.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel::server {

struct HashJobLimits {
    // Each job at the default cost holds 64 MiB while it runs.
    int threads = 2;
    int pending = 64;
    int pendingPerPeer = 8;
    // Runs on the worker before each job; tests hold jobs back with it.
    std::function<void()> beforeJob;
};

class HashJobs {
public:
    explicit HashJobs(HashJobLimits limits);
    // Jobs not started yet are dropped; running ones finish, their results are not delivered.
    ~HashJobs();
    HashJobs(const HashJobs&) = delete;
    HashJobs& operator=(const HashJobs&) = delete;

    // Runs `work` on a worker, then `done(result)` on the thread that made this object, unless
    // `context` has been destroyed meanwhile. False, running nothing, when the server or `peer` has
    // as many jobs pending as allowed.
    template <class Work, class Done>
    bool Run(const QHostAddress& peer, QObject* context, Work work, Done done) {
        if (!Reserve(peer))
            return false;
        Start(peer, context, [work = std::move(work), done = std::move(done)]() mutable {
            return std::function<void()>(
                [done = std::move(done), result = work()]() mutable { done(std::move(result)); });
        });
        return true;
    }

private:
    // Worker side of a job: computes, and returns what is left to do on the owner's thread.
    using Job = std::function<std::function<void()>()>;

    bool Reserve(const QHostAddress& peer);
    void Start(const QHostAddress& peer, QObject* context, Job job);
    void Release(const QHostAddress& peer);
    void Work();

    HashJobLimits limits_;
    // The owner's thread only.
    int pending_ = 0;
    QHash<QHostAddress, int> pendingByPeer_;
    // Results go back to the owner's thread through it.
    ThreadMailbox owner_;
    // Shared with the workers, under mutex_.
    std::mutex mutex_;
    std::condition_variable jobsChanged_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Last, so that they are joined before anything they use goes.
    std::vector<std::thread> workers_;
};

} // namespace kestrel::server
