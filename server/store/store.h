// What the server keeps between runs: accounts, per-room levels and the room settings. The
// protocol code sees only this interface, so another database can replace SQLite.
#pragma once

#include "protocol/core/room_table.h"

#include <array>
#include <optional>
#include <string>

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

inline constexpr int kDefaultServerLimit = 500;
// Users the server may admit at once, all rooms together.
inline constexpr int kMaxServerLimit = 100000;

class Store {
public:
    virtual ~Store() = default;

    virtual std::optional<Account> FindAccount(const std::string& name) = 0;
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
};

} // namespace kestrel::server
