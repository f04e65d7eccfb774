// Waiting for something the event loop brings about, for programs that drive a session from
// straight-line code (the console client, the screenshot maker).
#pragma once

#include <functional>

namespace kestrel {

// Runs the event loop until `done` holds or `milliseconds` have passed; whether `done` held.
// The thread sleeps while no event is due.
bool RunEventsUntil(const std::function<bool()>& done, int milliseconds);

} // namespace kestrel
