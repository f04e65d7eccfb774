// The embedded default store: one SQLite file in the data folder, created with ten open rooms
// on first start.
#pragma once

#include "server/store/store.h"

#include <QString>
#include <filesystem>

namespace kestrel::server {

class SqliteStore final : public Store {
public:
    // Opens (creating when new) "kestrel.sqlite" in `dataDir`, which is created too. Check
    // ok() before use; error() says what failed.
    explicit SqliteStore(const std::filesystem::path& dataDir);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    std::optional<Account> FindAccount(const std::string& name) override;
    bool CreateAccount(const Account& account) override;
    bool UpdateProfile(const Account& account) override;
    std::array<int, kRoomCount> Levels(const std::string& name) override;
    bool SetLevel(const std::string& name, int room, int level) override;
    std::array<RoomSettings, kRoomCount> Rooms() override;
    bool SetRoom(int room, const RoomSettings& settings) override;
    int ServerLimit() override;
    bool SetServerLimit(int limit) override;

private:
    bool CreateSchema();

    QString connection_;
    QString error_;
};

// The names a new data folder gives its rooms, in GBK.
std::array<std::string, kRoomCount> DefaultRoomNames();

} // namespace kestrel::server
