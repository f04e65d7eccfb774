// An event dispatcher on Linux epoll for the threads that serve rooms. Qt's own dispatcher hands
// every watched socket to poll() on every wakeup, so with a thousand connections on a thread
// each chat line paid for all of them before it was read; here a wakeup costs what is ready.
// Socket notifiers are level-triggered as in Qt's; timers and posted events behave as there.
#pragma once

#include <QAbstractEventDispatcher>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <sys/epoll.h>
#include <unordered_map>
#include <vector>

namespace kestrel::server {

class EpollDispatcher final : public QAbstractEventDispatcher {
public:
    EpollDispatcher();
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    // The notifiers of one descriptor, by QSocketNotifier::Type (Read, Write, Exception).
    struct Watch {
        QSocketNotifier* notifiers[3] = {nullptr, nullptr, nullptr};
        std::uint32_t events = 0; // what epoll watches for now
    };
    struct Timer {
        qint64 interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        Clock::time_point due;
        bool firing = false; // not again from a loop nested in its own handler
    };

    void Rewatch(int fd, Watch& watch);
    void Schedule(int timerId, Timer& timer, Clock::time_point due);
    // Milliseconds until the next timer is due (0 when one is), -1 when there is none.
    int MillisecondsToNextTimer() const;
    bool FireDueTimers();
    bool ActivatePendingNotifiers();

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::vector<epoll_event> ready_;
    std::atomic<bool> interrupted_{false};
    std::unordered_map<int, Watch> watches_;
    // Ready notifiers of the last wait not yet told; a notifier unregistered meanwhile is
    // blanked out, so nothing is told after its deletion.
    std::deque<QSocketNotifier*> pending_;
    std::unordered_map<int, Timer> timers_;
    std::set<std::pair<Clock::time_point, int>> schedule_;
};

} // namespace kestrel::server
