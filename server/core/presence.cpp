/*
 * Keeps under one mutex the logins (name to peer and optional token), their tokens in reverse,
 * each user's room and the per-room counts. LogIn and EndLogin keep logins_ and tokens_ in step;
 * Enter and Leave keep roomOf_ and counts_ in step, and Leave ends the login as well. Throttle is
 * a token bucket refilled continuously from elapsed time, and DropLog lets one log line through a
 * second, counting the rest.
 */
#include "server/core/presence.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <openssl/rand.h>
#include <utility>

namespace kestrel::server {

std::optional<SessionToken> NewSessionToken() {
    SessionToken token;
    // RAND_bytes returns 1 only when all bytes were filled.
    if (RAND_bytes(token.data(), static_cast<int>(token.size())) != 1)
        return std::nullopt;
    return token;
}

bool Presence::LogIn(const std::string& name, const QHostAddress& peer,
                     const std::optional<SessionToken>& token) {
    const std::lock_guard lock(mutex_);
    if (roomOf_.count(name) != 0)
        return false;
    // The previous login's token is erased first, so it no longer names this user.
    EndLogin(name);
    logins_[name] = {peer, token};
    if (token)
        tokens_[*token] = name;
    return true;
}

bool Presence::LoggedInFrom(const std::string& name, const QHostAddress& peer) const {
    const std::lock_guard lock(mutex_);
    const auto it = logins_.find(name);
    // Tolerant comparison treats an IPv4 address and its IPv4-mapped IPv6 form as equal.
    return it != logins_.end() && it->second.peer.isEqual(peer, QHostAddress::TolerantConversion);
}

bool Presence::LoggedInPlainFrom(const std::string& name, const QHostAddress& peer) const {
    const std::lock_guard lock(mutex_);
    const auto it = logins_.find(name);
    return it != logins_.end() && !it->second.token &&
           it->second.peer.isEqual(peer, QHostAddress::TolerantConversion);
}

std::optional<std::string> Presence::OwnerOf(const SessionToken& token) const {
    const std::lock_guard lock(mutex_);
    const auto it = tokens_.find(token);
    if (it == tokens_.end())
        return std::nullopt;
    return it->second;
}

void Presence::EndLogin(const std::string& name) {
    const auto it = logins_.find(name);
    if (it == logins_.end())
        return;
    if (it->second.token)
        tokens_.erase(*it->second.token);
    logins_.erase(it);
}

Presence::Entry Presence::Enter(const std::string& name, int room, const EntryRules& rules) {
    const std::lock_guard lock(mutex_);
    if (roomOf_.count(name) != 0)
        return Entry::AlreadyInARoom;
    if (rules.roomClosed)
        return Entry::RoomClosed;
    // The server total is summed each call and checked before the room's own limit, so a full
    // server reports ServerFull even when the room is full too.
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
    EndLogin(name);
    if (const auto it = roomOf_.find(name); it != roomOf_.end()) {
        --counts_[it->second];
        roomOf_.erase(it);
    }
}

std::array<int, kRoomCount> Presence::Counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::map<std::string, int> Presence::Rooms() const {
    const std::lock_guard lock(mutex_);
    return roomOf_;
}

void Throttle::Refill(Clock::time_point now) {
    // Adds capacity per window in proportion to the time passed: capacity 10, window 1000 ms and
    // 250 ms elapsed add 2.5 tokens, capped at 10. A zero window never refills, and last_ only
    // moves forward, so an earlier `now` adds nothing.
    if (now > last_ && window_.count() > 0) {
        const double elapsed = std::chrono::duration<double, std::milli>(now - last_).count();
        tokens_ = std::min<double>(capacity_, tokens_ + elapsed * capacity_ / window_.count());
    }
    last_ = std::max(last_, now);
}

bool Throttle::Allow(Clock::time_point now) {
    Refill(now);
    if (tokens_ < 1.0)
        return false;
    tokens_ -= 1.0;
    return true;
}

qint64 Throttle::TakeUpTo(qint64 wanted, Clock::time_point now) {
    Refill(now);
    // Whole tokens only; the fraction stays: 3.7 tokens and 10 wanted take 3 and leave 0.7.
    const qint64 taken = std::clamp<qint64>(static_cast<qint64>(tokens_), 0, wanted);
    tokens_ -= static_cast<double>(taken);
    return taken;
}

std::chrono::milliseconds Throttle::UntilAvailable(Clock::time_point now) const {
    // Refills a copy, so the const query leaves the bucket unchanged.
    Throttle later = *this;
    later.Refill(now);
    if (later.tokens_ >= 1.0 || capacity_ <= 0)
        return std::chrono::milliseconds(0);
    // The missing fraction at the refill rate: capacity 10, window 1000 ms and 0.4 tokens give 0.6
    // × 100 = 60 ms.
    const double ms = (1.0 - later.tokens_) * static_cast<double>(window_.count()) / capacity_;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms)));
}

bool DropLog::Due(std::uint64_t* suppressed, Throttle::Clock::time_point now) {
    // The first drop is always logged, since logged_ starts false.
    if (logged_ && now - last_ < std::chrono::seconds(1)) {
        ++suppressed_;
        return false;
    }
    logged_ = true;
    last_ = now;
    *suppressed = std::exchange(suppressed_, 0);
    return true;
}

void DropLog::Drop(const QString& who, const QString& why) {
    std::uint64_t suppressed = 0;
    if (!Due(&suppressed))
        return;
    if (suppressed > 0)
        qInfo().noquote() << who << why << QStringLiteral("(and %1 more)").arg(suppressed);
    else
        qInfo().noquote() << who << why;
}

} // namespace kestrel::server
