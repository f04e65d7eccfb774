// Store work off the threads that relay: a database that hangs or is gone holds up this thread
// only, for at most its statement and connect timeouts, never a room's chat. Work runs in the
// order it was asked for; each result comes back on the thread of the client that asked.
#pragma once

#include "server/core/thread_mailbox.h"
#include "server/store/store.h"

#include <QThread>
#include <memory>
#include <mutex>
#include <utility>

namespace kestrel::server {

class StoreThread {
public:
    explicit StoreThread(Store& store);
    // What was asked before runs first; results for clients gone are dropped.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    // From any thread: `work(store)` runs on the store thread after what was asked before.
    void Post(std::function<void(Store&)> work);

    // The asking end, made on the thread that is to get the results: once it is gone, no result
    // reaches that thread any more.
    class Client {
    public:
        explicit Client(StoreThread& thread);
        ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        // `work(store)` runs on the store thread, then `done(result)` on this client's thread.
        template <class Work, class Done> void Run(Work work, Done done) {
            thread_.Post([inbox = inbox_, work = std::move(work),
                          done = std::move(done)](Store& store) mutable {
                inbox->Deliver([done = std::move(done), result = work(store)]() mutable {
                    done(std::move(result));
                });
            });
        }

    private:
        // Shared with the work under way, which may finish after the client is gone.
        struct Inbox {
            void Deliver(ThreadMailbox::Work work);
            std::mutex mutex;
            ThreadMailbox* mailbox = nullptr;
        };

        StoreThread& thread_;
        ThreadMailbox mailbox_;
        std::shared_ptr<Inbox> inbox_;
    };

private:
    Store& store_;
    QThread thread_;
    // Lives on thread_.
    ThreadMailbox mailbox_;
};

} // namespace kestrel::server
