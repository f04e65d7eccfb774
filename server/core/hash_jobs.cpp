/*
 * Runs hashing jobs on a fixed pool of threads that take closures from jobs_ under mutex_, while
 * admission counting stays on the owner's thread. Reserve counts a job in before Start queues it;
 * a worker runs it and posts the rest through owner_, where Release counts it out and the result
 * is delivered only if the context object still exists. The destructor empties the queue, sets
 * stopping_ and joins the workers.
 */
#include "server/core/hash_jobs.h"

#include <algorithm>

namespace kestrel::server {

HashJobs::HashJobs(HashJobLimits limits) : limits_(std::move(limits)) {
    // A thread count of zero or less still gets one worker.
    const int threads = std::max(1, limits_.threads);
    for (int index = 0; index < threads; ++index)
        workers_.emplace_back([this] { Work(); });
}

HashJobs::~HashJobs() {
    {
        const std::lock_guard lock(mutex_);
        jobs_.clear();
        stopping_ = true;
    }
    jobsChanged_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool HashJobs::Reserve(const QHostAddress& peer) {
    int& byPeer = pendingByPeer_[peer];
    if (pending_ >= limits_.pending || byPeer >= limits_.pendingPerPeer) {
        // operator[] inserted a zero entry above; removing it keeps refused peers out of the map.
        if (byPeer == 0)
            pendingByPeer_.remove(peer);
        return false;
    }
    ++pending_;
    ++byPeer;
    return true;
}

void HashJobs::Start(const QHostAddress& peer, QObject* context, Job job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(
            [this, peer, context = QPointer<QObject>(context), job = std::move(job)]() mutable {
                std::function<void()> finish = job();
                owner_.Post([this, peer, context = std::move(context), finish = std::move(finish)] {
                    // Released whether or not the context survived, so the job's slot always comes
                    // back.
                    Release(peer);
                    if (context)
                        finish();
                });
            });
    }
    jobsChanged_.notify_one();
}

void HashJobs::Release(const QHostAddress& peer) {
    --pending_;
    const auto it = pendingByPeer_.find(peer);
    if (it != pendingByPeer_.end() && --*it == 0)
        pendingByPeer_.erase(it);
}

void HashJobs::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            jobsChanged_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Checked before the queue, so a stopping worker exits without taking another job.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (limits_.beforeJob)
            limits_.beforeJob();
        job();
    }
}

} // namespace kestrel::server
