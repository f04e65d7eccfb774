/*
 * Runs a Qt event loop on one epoll set. processEvents delivers posted events, waits in epoll_wait
 * until a socket is ready, the eventfd is written or the earliest timer is due, then tells ready
 * notifiers and fires due timers. Notifiers are grouped per descriptor in watches_, and Rewatch
 * keeps each descriptor's epoll interest equal to the union of its notifiers' types. Timers live
 * in timers_ by id and in schedule_ ordered by due time, and Schedule keeps the two in step.
 * wakeUp and interrupt write the eventfd so that a wait ends early.
 */
#include "server/core/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrel::server {

namespace {

// What a notifier of each type waits for, and which readiness tells it (as Qt's own dispatcher:
// a hang-up or an error wakes a reader, an error a writer too).
constexpr std::uint32_t kWanted[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};
// Both tables are indexed by the notifier's type value (Read 0, Write 1, Exception 2), so a
// descriptor reported with EPOLLHUP alone activates its Read notifier but neither of the others.
constexpr std::uint32_t kTells[3] = {EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLERR, EPOLLPRI};

// The wake-up descriptor is told apart from sockets by a value no descriptor has.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};

} // namespace

EpollDispatcher::EpollDispatcher() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without its epoll set or wake descriptor the dispatcher cannot run a loop at all, so it
    // aborts.
    if (epoll_ < 0 || wakeFd_ < 0)
        qFatal("event dispatcher: %s", std::strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    // Level-triggered, so the eventfd keeps waking epoll_wait until processEvents reads its
    // counter back to zero.
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event);
}

EpollDispatcher::~EpollDispatcher() {
    close(wakeFd_);
    close(epoll_);
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Reset first, so that only an interrupt() made during this call, from a posted event or an
    // aboutToBlock slot, makes it return early.
    interrupted_ = false;
    emit awake();
    // What is posted meanwhile wakes the wait below at once.
    QCoreApplication::sendPostedEvents();

    const bool wait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !interrupted_;
    if (wait)
        emit aboutToBlock();
    if (interrupted_)
        return false;

    // With no timers this is -1, and epoll_wait then blocks until a socket is ready or wakeUp
    // writes the eventfd; without WaitForMoreEvents the call only polls.
    int timeout = wait ? MillisecondsToNextTimer() : 0;
    if (timeout < 0 && !wait)
        timeout = 0;
    // At least 64 slots, more with many descriptors: 2000 watches give 250. Ready descriptors
    // beyond the buffer stay ready and are reported by the next wait.
    ready_.resize(std::max<std::size_t>(64, watches_.size() / 8));
    int count = epoll_wait(epoll_, ready_.data(), static_cast<int>(ready_.size()), timeout);
    // A signal ending the wait counts as no events; timers are still checked below.
    if (count < 0) {
        if (errno != EINTR)
            qWarning("event dispatcher: epoll_wait: %s", std::strerror(errno));
        count = 0;
    }
    bool handled = false;
    const bool sockets = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    for (int i = 0; i < count; ++i) {
        // Reading resets the eventfd counter; several wakeUp calls before it are taken up by this
        // one read.
        if (ready_[i].data.u64 == kWakeTag) {
            eventfd_t value = 0;
            eventfd_read(wakeFd_, &value);
            handled = true;
            continue;
        }
        // Skipped sockets are not lost: being level-triggered, they report again on a later call
        // made without ExcludeSocketNotifiers.
        if (!sockets)
            continue;
        const auto watch = watches_.find(static_cast<int>(ready_[i].data.fd));
        if (watch == watches_.end())
            continue;
        // One readiness can activate several notifiers: EPOLLIN|EPOLLERR with Read and Write
        // notifiers queues both.
        for (int type = 0; type < 3; ++type)
            if (watch->second.notifiers[type] && (ready_[i].events & kTells[type]))
                pending_.push_back(watch->second.notifiers[type]);
    }
    // Notifiers are told only after the whole ready list is gathered, so a handler that
    // unregisters another notifier just blanks its queued entry.
    handled |= ActivatePendingNotifiers();
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers))
        handled |= FireDueTimers();
    return handled;
}

bool EpollDispatcher::ActivatePendingNotifiers() {
    bool activated = false;
    while (!pending_.empty()) {
        // Popped before it is sent, so a loop nested inside the handler does not tell the same
        // notifier twice.
        QSocketNotifier* notifier = pending_.front();
        pending_.pop_front();
        if (!notifier)
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        activated = true;
    }
    return activated;
}

// A second notifier of the same type on a descriptor takes the slot of the first.
void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    const int type = static_cast<int>(notifier->type());
    Watch& watch = watches_[fd];
    watch.notifiers[type] = notifier;
    Rewatch(fd, watch);
}

// Blanked before anything else, so even a notifier that no longer holds its slot is never told
// after this.
void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    std::replace(pending_.begin(), pending_.end(), notifier,
                 static_cast<QSocketNotifier*>(nullptr));
    const int fd = static_cast<int>(notifier->socket());
    const auto found = watches_.find(fd);
    if (found == watches_.end())
        return;
    Watch& watch = found->second;
    const int type = static_cast<int>(notifier->type());
    // Another notifier took this slot meanwhile; it stays watched.
    if (watch.notifiers[type] != notifier)
        return;
    watch.notifiers[type] = nullptr;
    Rewatch(fd, watch);
    if (watch.events == 0)
        watches_.erase(found);
}

// Chooses the operation from the old and new interest: from none it adds, to none it deletes,
// otherwise it modifies, so read plus write losing its write notifier goes from IN|OUT to IN by
// EPOLL_CTL_MOD.
void EpollDispatcher::Rewatch(int fd, Watch& watch) {
    std::uint32_t events = 0;
    for (int type = 0; type < 3; ++type)
        if (watch.notifiers[type])
            events |= kWanted[type];
    if (events == watch.events)
        return;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    const int op = watch.events == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    // A descriptor closed before its notifier went is already out of the set.
    if (epoll_ctl(epoll_, op, fd, &event) != 0 && !(op == EPOLL_CTL_DEL && errno == EBADF)) {
        // When the kernel's set disagrees with watch.events, retrying with the other operation
        // still leaves the descriptor watched for `events`.
        if (op == EPOLL_CTL_ADD && errno == EEXIST)
            epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
        else if (op == EPOLL_CTL_MOD && errno == ENOENT)
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        else if (op != EPOLL_CTL_DEL)
            qWarning("event dispatcher: cannot watch descriptor %d: %s", fd, std::strerror(errno));
    }
    // Recorded even after a failed call, so the next Rewatch compares against the interest asked
    // for.
    watch.events = events;
}

// The timer type is kept only for registeredTimers; scheduling treats every type alike, counting
// the interval in milliseconds from now.
void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                    QObject* object) {
    Timer& timer = timers_[timerId];
    timer.interval = interval;
    timer.type = timerType;
    timer.object = object;
    Schedule(timerId, timer, Clock::now() + std::chrono::milliseconds(interval));
}

// The old key is erased before the new one goes in, so each timer has one entry in schedule_; a
// new timer's default due time matches no entry.
void EpollDispatcher::Schedule(int timerId, Timer& timer, Clock::time_point due) {
    schedule_.erase({timer.due, timerId});
    timer.due = due;
    schedule_.insert({due, timerId});
}

bool EpollDispatcher::unregisterTimer(int timerId) {
    const auto found = timers_.find(timerId);
    if (found == timers_.end())
        return false;
    schedule_.erase({found->second.due, timerId});
    timers_.erase(found);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object) {
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            schedule_.erase({it->second.due, it->first});
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> list;
    for (const auto& [id, timer] : timers_)
        if (timer.object == object)
            list.append(TimerInfo(id, static_cast<int>(timer.interval), timer.type));
    return list;
}

// Rounded up and never below zero; -1 for an unknown id.
int EpollDispatcher::remainingTime(int timerId) {
    const auto found = timers_.find(timerId);
    if (found == timers_.end())
        return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(found->second.due - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Rounding up keeps the wait from ending a fraction early and spinning: 1.2 ms left gives 2. The
// clamp to one day keeps the value in an int.
int EpollDispatcher::MillisecondsToNextTimer() const {
    if (schedule_.empty())
        return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(schedule_.begin()->first - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

// Due ids are collected before any fires, because firing reschedules them and changes schedule_
// underneath the loop.
bool EpollDispatcher::FireDueTimers() {
    const Clock::time_point now = Clock::now();
    // Only those due now: a timer that becomes due again while they fire waits for the next
    // round, so a zero-interval timer does not starve the sockets.
    std::vector<int> due;
    for (auto it = schedule_.begin(); it != schedule_.end() && it->first <= now; ++it)
        due.push_back(it->second);
    bool fired = false;
    for (int timerId : due) {
        auto found = timers_.find(timerId);
        // A timer still inside its own handler, reached from a nested loop, is skipped this round.
        if (found == timers_.end() || found->second.firing)
            continue;
        Timer& timer = found->second;
        // The next time counts from when this one was due, unless that has passed too.
        Clock::time_point next = timer.due + std::chrono::milliseconds(timer.interval);
        if (next < now)
            next = now + std::chrono::milliseconds(timer.interval);
        Schedule(timerId, timer, next);
        timer.firing = true;
        // Copied first, since the handler may stop the timer and erase the entry.
        QObject* object = timer.object;
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(object, &event);
        fired = true;
        // The handler may have stopped the timer, or started another under the same id.
        found = timers_.find(timerId);
        if (found != timers_.end())
            found->second.firing = false;
    }
    return fired;
}

void EpollDispatcher::wakeUp() {
    // Writes to the eventfd from any thread; its level-triggered entry ends the current or the
    // next wait.
    eventfd_write(wakeFd_, 1);
}

void EpollDispatcher::interrupt() {
    // Sets the flag before waking, so the woken processEvents sees it and returns false before
    // waiting again.
    interrupted_ = true;
    wakeUp();
}

} // namespace kestrel::server
