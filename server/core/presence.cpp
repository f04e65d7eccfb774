#include "server/core/presence.h"

#include <algorithm>

namespace kestrel::server {

bool Logins::From(const std::string& name, const QHostAddress& peer) const {
    const auto it = logins_.find(name);
    return it != logins_.end() && it->second.isEqual(peer, QHostAddress::TolerantConversion);
}

bool Throttle::Allow(Clock::time_point now) {
    if (now > last_ && window_.count() > 0) {
        const double elapsed = std::chrono::duration<double, std::milli>(now - last_).count();
        tokens_ = std::min<double>(capacity_, tokens_ + elapsed * capacity_ / window_.count());
    }
    last_ = std::max(last_, now);
    if (tokens_ < 1.0)
        return false;
    tokens_ -= 1.0;
    return true;
}

} // namespace kestrel::server
