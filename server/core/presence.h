// Who has logged in from where, and a flood limit for one sender.
#pragma once

#include <QHostAddress>
#include <chrono>
#include <map>
#include <string>

namespace kestrel::server {

// A login on the account channel entitles that peer address to enter a room and to read and
// change the account's profile, until the user's room session ends.
class Logins {
public:
    void Add(const std::string& name, const QHostAddress& peer) { logins_[name] = peer; }
    bool From(const std::string& name, const QHostAddress& peer) const;
    void Remove(const std::string& name) { logins_.erase(name); }

private:
    std::map<std::string, QHostAddress> logins_;
};

// A token bucket: `capacity` records at once, refilled evenly over `window`.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;

    Throttle(int capacity, std::chrono::milliseconds window)
        : capacity_(capacity), window_(window), tokens_(capacity), last_(Clock::now()) {}

    // True when the record may pass (and uses a token).
    bool Allow(Clock::time_point now = Clock::now());

private:
    int capacity_;
    std::chrono::milliseconds window_;
    double tokens_;
    Clock::time_point last_;
};

} // namespace kestrel::server
