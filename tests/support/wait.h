// The one way tests wait: run the event loop until a condition holds or a deadline passes.
#pragma once

#include "engine/core/event_wait.h"

#include <functional>

namespace kestrel::test {

// Long enough for a loaded machine; only a failing test ever waits this long.
inline constexpr int kWaitMs = 10000;

// Runs the event loop until `done` holds (true) or `ms` have passed (false).
inline bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    return RunEventsUntil(done, ms);
}

} // namespace kestrel::test
