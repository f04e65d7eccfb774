#include "server/core/hash_jobs.h"

#include <algorithm>

namespace kestrel::server {

HashJobs::HashJobs(HashJobLimits limits) : limits_(std::move(limits)) {
    pool_.setMaxThreadCount(std::max(1, limits_.threads));
}

HashJobs::~HashJobs() {
    pool_.clear();
    pool_.waitForDone();
}

bool HashJobs::Reserve(const QHostAddress& peer) {
    int& byPeer = pendingByPeer_[peer];
    if (pending_ >= limits_.pending || byPeer >= limits_.pendingPerPeer) {
        if (byPeer == 0)
            pendingByPeer_.remove(peer);
        return false;
    }
    ++pending_;
    ++byPeer;
    return true;
}

void HashJobs::Start(const QHostAddress& peer, QObject* context, Job job) {
    pool_.start([this, peer, context = QPointer<QObject>(context), job = std::move(job),
                 before = limits_.beforeJob]() mutable {
        if (before)
            before();
        std::function<void()> finish = job();
        QMetaObject::invokeMethod(
            this,
            [this, peer, context = std::move(context), finish = std::move(finish)] {
                Release(peer);
                if (context)
                    finish();
            },
            Qt::QueuedConnection);
    });
}

void HashJobs::Release(const QHostAddress& peer) {
    --pending_;
    const auto it = pendingByPeer_.find(peer);
    if (it != pendingByPeer_.end() && --*it == 0)
        pendingByPeer_.erase(it);
}

} // namespace kestrel::server
