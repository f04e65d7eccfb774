// Time as the engine sees it: the local time of day and timers. The desktop and console
// clients use the system clock; tests drive a manual one, so a ten-second wait takes no time.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrel {

class EngineTimer {
public:
    virtual ~EngineTimer() = default;

    // (Re)starts the timer; `onTimeout` runs on the owner's thread after every `intervalMs`, or
    // once when `singleShot` is set.
    virtual void Start(int intervalMs, bool singleShot, std::function<void()> onTimeout) = 0;
    virtual void Stop() = 0;
};

class EngineClock {
public:
    virtual ~EngineClock() = default;

    // The local time of day as "%H:%M:%S".
    virtual std::string LocalTimeText() const = 0;
    virtual std::unique_ptr<EngineTimer> CreateTimer() = 0;
};

// The machine's clock and Qt timers.
class SystemClock : public EngineClock {
public:
    std::string LocalTimeText() const override;
    std::unique_ptr<EngineTimer> CreateTimer() override;
};

} // namespace kestrel
