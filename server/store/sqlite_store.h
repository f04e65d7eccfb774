// The embedded default store: one SQLite file in the data folder, created with ten open rooms
// on first start. Any thread may use it: a connection serves only the thread that made it, so
// each thread gets its own on first use, closed when that thread finishes.
#pragma once

#include "server/store/store.h"

#include <QMetaObject>
#include <QSqlDatabase>
#include <QString>
#include <filesystem>
#include <map>
#include <mutex>

class QThread;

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
    struct ThreadConnection {
        QString name;
        QMetaObject::Connection onFinished;
    };

    // The calling thread's connection.
    QSqlDatabase Db();
    bool CreateSchema();

    QString connection_; // made by and for the thread that opened the store
    QThread* owner_;
    QString error_;
    std::mutex mutex_;
    std::map<QThread*, ThreadConnection> threadConnections_;
    int threadConnectionCount_ = 0;
};

// The names a new data folder gives its rooms, in GBK.
std::array<std::string, kRoomCount> DefaultRoomNames();

} // namespace kestrel::server
