// The one way tests wait: run the event loop until a condition holds or a deadline passes.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

namespace kestrel::test {

// Long enough for a loaded machine; only a failing test ever waits this long.
inline constexpr int kWaitMs = 10000;

// Runs the event loop until `done` holds (true) or `ms` have passed (false).
inline bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    const QDeadlineTimer deadline(ms);
    QTimer wake; // bounds each wait so the deadline is seen
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Objects released with deleteLater go as they would in the program's own loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace kestrel::test
