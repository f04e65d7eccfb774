// What the server keeps between runs: accounts, per-room levels and the room settings, and
// which users are in a room on the servers that share the store. The protocol code sees only
// this interface.
#pragma once

#include "protocol/core/room_table.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::server {

// Every string is GBK, as on the wire.
struct Account {
    std::string name;
    std::string passwordHash;
    std::string sex;
    std::string company;
    std::string duty;
    std::string mailbox;
    int age = 0;
    int image = 0;
    int grade = 1;
};

struct RoomSettings {
    std::string name;
    bool open = true;
    int limit = 50;
    std::string password{kNoRoomPassword};
};

// An account looked up: none by that name is not the same as a store that could not say.
struct AccountLookup {
    std::optional<Account> account;
    bool storeFailed = false;
};

// What the servers sharing a store decided about a user's place in one of their rooms.
enum class Place {
    Taken,            // the user holds a place on this server now
    InARoomElsewhere, // another live server has the user in a room
    ServersFull,      // the users of every live server reach this server's limit
    Unavailable,      // the store failed, or this server's lease on its name has run out
};

inline constexpr int kDefaultServerLimit = 500;
// Users the server may admit at once, all rooms together.
inline constexpr int kMaxServerLimit = 100000;

class Store {
public:
    virtual ~Store() = default;

    virtual AccountLookup LookUpAccount(const std::string& name) = 0;
    std::optional<Account> FindAccount(const std::string& name) {
        return LookUpAccount(name).account;
    }
    // False when the name is taken (or the store failed; the log says which).
    virtual bool CreateAccount(const Account& account) = 0;
    // Profile fields and, when `account.passwordHash` is not empty, the password.
    virtual bool UpdateProfile(const Account& account) = 0;

    // The user's level in each room; 0 where none was given.
    virtual std::array<int, kRoomCount> Levels(const std::string& name) = 0;
    virtual bool SetLevel(const std::string& name, int room, int level) = 0;

    virtual std::array<RoomSettings, kRoomCount> Rooms() = 0;
    virtual bool SetRoom(int room, const RoomSettings& settings) = 0;

    virtual int ServerLimit() = 0;
    virtual bool SetServerLimit(int limit) = 0;

    // Presence shared by every server on the store. Taking a place checks the user and the
    // users of all live servers against `serverLimit` and takes it in one step.
    virtual Place TakePlace(const std::string& name, int serverLimit) = 0;
    // Whether another live server has the user in a room; nothing when the store failed.
    virtual std::optional<bool> InARoomElsewhere(const std::string& name) = 0;
    // Gives up this server's place of the user, if it has one.
    virtual bool FreePlace(const std::string& name) = 0;
    // The users this server holds places for; nothing when the store failed.
    virtual std::optional<std::vector<std::string>> HeldPlaces() = 0;
};

} // namespace kestrel::server
