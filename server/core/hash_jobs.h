// Password hashing and checking off the event loop: Argon2id takes about 0.1 s at the default
// cost, and every room's chat waits while the loop does it. A few worker threads do the work;
// results come back on the owner's thread. The jobs waiting or running are bounded for the
// whole server and for each peer address, so a flood of logins cannot queue unbounded work.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <utility>

namespace kestrel::server {

struct HashJobLimits {
    // Each job at the default cost holds 64 MiB while it runs.
    int threads = 2;
    int pending = 64;
    int pendingPerPeer = 8;
    // Runs on the worker before each job; tests hold jobs back with it.
    std::function<void()> beforeJob;
};

class HashJobs : public QObject {
    Q_OBJECT
public:
    explicit HashJobs(HashJobLimits limits);
    // Jobs not started yet are dropped; running ones finish, their results are not delivered.
    ~HashJobs() override;

    // Runs `work` on a worker, then `done(result)` on this object's thread, unless `context`
    // has been destroyed meanwhile. False, running nothing, when the server or `peer` has as
    // many jobs pending as allowed.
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

    HashJobLimits limits_;
    QThreadPool pool_;
    int pending_ = 0;
    QHash<QHostAddress, int> pendingByPeer_;
};

} // namespace kestrel::server
