// The room threads' event dispatcher: Qt's sockets, timers and cross-thread calls must behave on
// it as on Qt's own, including when a handler changes what the same wakeup still has to tell.
#include "server/core/epoll_dispatcher.h"
#include "server/core/thread_mailbox.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrel::server {
namespace {

// A pair of connected descriptors; the first is readable once a byte was written to the second.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void MakeReadable() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    int fds[2] = {-1, -1};
};

class EpollThread : public ::testing::Test {
protected:
    void SetUp() override {
        thread.setEventDispatcher(new EpollDispatcher);
        mailbox.moveToThread(&thread);
        thread.start();
    }
    void TearDown() override {
        thread.quit();
        EXPECT_TRUE(thread.wait(test::kWaitMs)) << "the thread did not end on quit()";
    }

    // Runs `work` on the dispatcher's thread; Run waits for it.
    void Post(std::function<void()> work) { mailbox.Post(std::move(work)); }
    void Run(const std::function<void()>& work) { mailbox.Run(work); }

    // Runs a local event loop on the thread until `quit` is called or the deadline passes. The
    // slots `setUp` connects keep a reference to `quit`, so it lives as long as the loop runs.
    static void LoopUntil(const std::function<void(const std::function<void()>& quit)>& setUp) {
        QEventLoop loop;
        QTimer::singleShot(test::kWaitMs, &loop, &QEventLoop::quit);
        const std::function<void()> quit = [&loop] { loop.quit(); };
        setUp(quit);
        loop.exec();
    }

    QThread thread;
    // Lives on the thread; a failed test's work left in it goes with the fixture.
    ThreadMailbox mailbox;
};

TEST_F(EpollThread, ANotifierDisabledByAnotherHandlerOfTheSameWakeupIsNotTold) {
    Run([] {
        SocketPair a, b;
        a.MakeReadable();
        b.MakeReadable();
        QSocketNotifier first(a.fds[0], QSocketNotifier::Read);
        QSocketNotifier second(b.fds[0], QSocketNotifier::Read);
        int told = 0;
        // Whichever is told first silences the other; both are ready in the same wait.
        QObject::connect(&first, &QSocketNotifier::activated, [&] {
            ++told;
            second.setEnabled(false);
        });
        QObject::connect(&second, &QSocketNotifier::activated, [&] {
            ++told;
            first.setEnabled(false);
        });
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        EXPECT_EQ(told, 1);
        // Level-triggered: a re-enabled notifier whose bytes are still unread is told again.
        first.setEnabled(true);
        second.setEnabled(true);
        told = 0;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        EXPECT_EQ(told, 1);
    });
}

TEST_F(EpollThread, ReadAndWriteNotifiersOnOneDescriptorAreToldApart) {
    Run([] {
        SocketPair pair;
        QSocketNotifier reader(pair.fds[0], QSocketNotifier::Read);
        QSocketNotifier writer(pair.fds[0], QSocketNotifier::Write);
        int reads = 0, writes = 0;
        QObject::connect(&reader, &QSocketNotifier::activated, [&] { ++reads; });
        QObject::connect(&writer, &QSocketNotifier::activated, [&] { ++writes; });
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        EXPECT_EQ(reads, 0) << "nothing was sent yet";
        EXPECT_EQ(writes, 1);
        // The writer gone, the reader still hears its descriptor.
        writer.setEnabled(false);
        pair.MakeReadable();
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(writes, 1);
    });
}

TEST_F(EpollThread, TimersFireNoEarlierThanDueAndAStoppedOneNever) {
    Run([] {
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> ticks;
        bool stoppedFired = false;
        QTimer repeating, stopped;
        stopped.setSingleShot(true);
        QObject::connect(&stopped, &QTimer::timeout, [&] { stoppedFired = true; });
        stopped.start(40);
        EXPECT_GT(QAbstractEventDispatcher::instance()->remainingTime(stopped.timerId()), 20);
        LoopUntil([&](const std::function<void()>& quit) {
            QObject::connect(&repeating, &QTimer::timeout, [&] {
                ticks.push_back(clock.elapsed());
                if (ticks.size() == 1)
                    stopped.stop();
                if (ticks.size() == 5)
                    quit();
            });
            repeating.start(20);
        });
        ASSERT_EQ(ticks.size(), 5u);
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_GE(ticks[i], 20 * static_cast<qint64>(i + 1)) << "tick " << i;
        EXPECT_FALSE(stoppedFired);
    });
}

TEST_F(EpollThread, AZeroIntervalTimerLeavesRoomForReadySockets) {
    Run([] {
        SocketPair pair;
        pair.MakeReadable();
        QSocketNotifier notifier(pair.fds[0], QSocketNotifier::Read);
        QTimer busy;
        int spins = 0;
        bool told = false;
        LoopUntil([&](const std::function<void()>& quit) {
            QObject::connect(&busy, &QTimer::timeout, [&] { ++spins; });
            QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
                told = true;
                quit();
            });
            busy.start(0);
        });
        EXPECT_TRUE(told);
        EXPECT_LT(spins, 10);
    });
}

TEST_F(EpollThread, WorkPostedFromAnotherThreadWakesAnIdleThread) {
    // Nothing on the thread is due: only the post can wake it.
    for (int round = 0; round < 3; ++round) {
        std::promise<Qt::HANDLE> ran;
        Post([&ran] { ran.set_value(QThread::currentThreadId()); });
        auto result = ran.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(test::kWaitMs)),
                  std::future_status::ready);
        EXPECT_NE(result.get(), QThread::currentThreadId());
    }
}

TEST_F(EpollThread, WorkFromSeveralThreadsRunsInEachOnesOrderAndRunWaitsForWhatCameBefore) {
    constexpr int kEach = 500;
    constexpr int kOtherBase = 100000;
    std::vector<int> ran; // touched on the dispatcher's thread only until Run returns
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i)
            Post([&ran, i] { ran.push_back(kOtherBase + i); });
    });
    for (int i = 0; i < kEach; ++i)
        Post([&ran, i] { ran.push_back(i); });
    other.join();
    Run([] {});
    ASSERT_EQ(ran.size(), 2u * kEach);
    int nextMine = 0;
    int nextOther = kOtherBase;
    for (const int value : ran) {
        if (value >= kOtherBase)
            EXPECT_EQ(value, nextOther++);
        else
            EXPECT_EQ(value, nextMine++);
    }
}

} // namespace
} // namespace kestrel::server
