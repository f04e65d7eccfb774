#include "server/core/presence.h"

#include <algorithm>
#include <numeric>

namespace kestrel::server {

bool Presence::LogIn(const std::string& name, const QHostAddress& peer) {
    const std::lock_guard lock(mutex_);
    if (roomOf_.count(name) != 0)
        return false;
    logins_[name] = peer;
    return true;
}

bool Presence::LoggedInFrom(const std::string& name, const QHostAddress& peer) const {
    const std::lock_guard lock(mutex_);
    const auto it = logins_.find(name);
    return it != logins_.end() && it->second.isEqual(peer, QHostAddress::TolerantConversion);
}

Presence::Entry Presence::Enter(const std::string& name, int room, const EntryRules& rules) {
    const std::lock_guard lock(mutex_);
    if (roomOf_.count(name) != 0)
        return Entry::AlreadyInARoom;
    if (rules.roomClosed)
        return Entry::RoomClosed;
    if (std::accumulate(counts_.begin(), counts_.end(), 0) >= rules.serverLimit)
        return Entry::ServerFull;
    if (counts_[room] >= rules.roomLimit)
        return Entry::RoomFull;
    roomOf_[name] = room;
    ++counts_[room];
    return Entry::Admitted;
}

void Presence::Leave(const std::string& name) {
    const std::lock_guard lock(mutex_);
    logins_.erase(name);
    if (const auto it = roomOf_.find(name); it != roomOf_.end()) {
        --counts_[it->second];
        roomOf_.erase(it);
    }
}

std::array<int, kRoomCount> Presence::Counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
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
