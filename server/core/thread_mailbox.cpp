/*
 * Passes work to the object's own thread: Post queues a function under the mutex and posts an
 * empty event, customEvent takes one function per such event and runs it, and Run blocks its
 * caller on a flag that the wrapped work sets.
 */
#include "server/core/thread_mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <condition_variable>

namespace kestrel::server {

namespace {

const QEvent::Type kMailEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

void ThreadMailbox::Post(Work work) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(work));
    }
    QCoreApplication::postEvent(this, new QEvent(kMailEvent));
}

void ThreadMailbox::Run(const Work& work) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    Post([&] {
        work();
        // Notified under the lock: the waiter may return, and its locals go, once it sees done.
        const std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

void ThreadMailbox::customEvent(QEvent* event) {
    if (event->type() != kMailEvent)
        return;
    Work work;
    {
        const std::lock_guard lock(mutex_);
        work = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // Runs outside the lock, since work that posts again would otherwise block on the same mutex.
    work();
}

} // namespace kestrel::server
