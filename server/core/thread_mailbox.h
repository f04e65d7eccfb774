// Hands work to the thread an object lives on. The work crosses through a mutex and Qt's event
// only says "look in the mailbox": a hand-off any thread checker can follow, where work carried
// inside Qt's own queue would look like an unsynchronised read.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrel::server {

class ThreadMailbox : public QObject {
public:
    using Work = std::function<void()>;

    // From any thread: `work` runs on this object's thread, after what was posted before.
    void Post(Work work);
    // From another thread than this object's: posts `work` and waits until it has run.
    void Run(const Work& work);

protected:
    void customEvent(QEvent* event) override;

private:
    std::mutex mutex_;
    std::deque<Work> waiting_;
};

} // namespace kestrel::server
