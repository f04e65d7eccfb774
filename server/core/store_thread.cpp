/*
 * Runs store work in order on one dedicated thread through a mailbox that lives there. Each result
 * goes back through a client's own mailbox, which the shared Inbox reaches only while the client
 * lives.
 */
#include "server/core/store_thread.h"

namespace kestrel::server {

StoreThread::StoreThread(Store& store) : store_(store) {
    thread_.setObjectName(QStringLiteral("store"));
    mailbox_.moveToThread(&thread_);
    thread_.start();
}

StoreThread::~StoreThread() {
    // Waits for everything asked before; the thread touches its mailbox no more after that.
    mailbox_.Run([] {});
    thread_.quit();
    thread_.wait();
}

void StoreThread::Post(std::function<void(Store&)> work) {
    mailbox_.Post([this, work = std::move(work)] { work(store_); });
}

StoreThread::Client::Client(StoreThread& thread)
    : thread_(thread), inbox_(std::make_shared<Inbox>()) {
    inbox_->mailbox = &mailbox_;
}

StoreThread::Client::~Client() {
    // Under the inbox lock, a delivery either finishes posting before the mailbox goes, or it
    // finds the pointer null and drops the result.
    const std::lock_guard lock(inbox_->mutex);
    inbox_->mailbox = nullptr;
}

void StoreThread::Client::Inbox::Deliver(ThreadMailbox::Work work) {
    const std::lock_guard lock(mutex);
    if (mailbox != nullptr)
        mailbox->Post(std::move(work));
}

} // namespace kestrel::server
