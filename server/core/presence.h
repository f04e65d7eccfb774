// Who has logged in from where and who is in which room, and rate limits for what peers send.
#pragma once

#include "protocol/core/room_table.h"
#include "protocol/core/session_token.h"

#include <QHostAddress>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrel::server {

// Who a connection on a TLS port belongs to: the login whose session token it opened with.
struct SessionBinding {
    std::string name;
    SessionToken token;
};

// A new random session token; nothing when the system has no randomness to give.
std::optional<SessionToken> NewSessionToken();

// What every room thread and the account channel share about users. A login on the account
// channel entitles that peer address to enter a room and to read and change the account's
// profile, until the user's room session ends. A login over TLS also holds a session token: its
// connections on the TLS ports are its own by that token, and its room entry is checked by it. One
// lock makes each check and its change one step, so a user is never in two rooms at once, and a
// user who left one room is already out of it when the login for the next one asks.
class Presence {
public:
    // What decides an entry besides presence; the room's own rules come from its settings.
    struct EntryRules {
        bool roomClosed = false;
        int serverLimit = 0; // users in all rooms together
        int roomLimit = 0;   // users in this room
    };
    enum class Entry { Admitted, AlreadyInARoom, RoomClosed, ServerFull, RoomFull };

    // Records the login with its session token, if any; false, recording nothing, while the
    // user is in a room. A new login of the name replaces the last one, and its token.
    bool LogIn(const std::string& name, const QHostAddress& peer,
               const std::optional<SessionToken>& token = std::nullopt);
    bool LoggedInFrom(const std::string& name, const QHostAddress& peer) const;
    // A login from `peer` without a session token: only such a login enters by its address.
    bool LoggedInPlainFrom(const std::string& name, const QHostAddress& peer) const;
    // The name whose live login holds `token`.
    std::optional<std::string> OwnerOf(const SessionToken& token) const;
    // Puts the user into `room` unless it is in a room already or `rules` refuse it.
    Entry Enter(const std::string& name, int room, const EntryRules& rules);
    // The user left its room; its login ends with it.
    void Leave(const std::string& name);
    std::array<int, kRoomCount> Counts() const;
    // The room of every user in one.
    std::map<std::string, int> Rooms() const;

private:
    struct Login {
        QHostAddress peer;
        std::optional<SessionToken> token;
    };
    // Ends the login of `name`, and its token with it.
    void EndLogin(const std::string& name);

    mutable std::mutex mutex_;
    std::map<std::string, Login> logins_;
    std::map<SessionToken, std::string> tokens_;
    std::map<std::string, int> roomOf_;
    std::array<int, kRoomCount> counts_{};
};

// A token bucket: `capacity` records at once, refilled evenly over `window`.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;

    Throttle(int capacity, std::chrono::milliseconds window)
        : capacity_(capacity), window_(window), tokens_(capacity), last_(Clock::now()) {}

    // True when the record may pass (and uses a token).
    bool Allow(Clock::time_point now = Clock::now());
    // Of `wanted` units (bytes of a stream), how many may pass now; those are used.
    qint64 TakeUpTo(qint64 wanted, Clock::time_point now = Clock::now());
    // How long until one unit may pass again.
    std::chrono::milliseconds UntilAvailable(Clock::time_point now = Clock::now()) const;

private:
    void Refill(Clock::time_point now);

    int capacity_;
    std::chrono::milliseconds window_;
    double tokens_;
    Clock::time_point last_;
};

// A log line about dropped input at most once a second, however fast the input comes.
class DropLog {
public:
    // True when a line is due now; `suppressed` then tells how many drops went unlogged since.
    bool Due(std::uint64_t* suppressed, Throttle::Clock::time_point now = Throttle::Clock::now());
    // Logs "`who` `why`" when a line is due, with the count of drops left unlogged since.
    void Drop(const QString& who, const QString& why);

private:
    Throttle::Clock::time_point last_{};
    bool logged_ = false;
    std::uint64_t suppressed_ = 0;
};

} // namespace kestrel::server
