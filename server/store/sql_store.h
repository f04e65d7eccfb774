// The store on a SQL database: the embedded SQLite file or a PostgreSQL database that several
// servers share. Both hold one schema, brought up to date by one list of migrations. Accounts
// are shared by every server on the store; levels, rooms and the user limit belong to the
// server whose name the store was opened with, and are made (ten open rooms) on first use.
//
// Any thread may use it: a connection serves only the thread that made it, so each thread gets
// its own on first use, closed when that thread finishes.
#pragma once

#include "server/store/store.h"
#include "server/store/store_location.h"

#include <QMetaObject>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class QThread;

namespace kestrel::server {

// The schema this server reads and writes.
inline constexpr int kSchemaVersion = 4;

// The name the only server of an embedded (SQLite) store goes by: its data folder is its own,
// so its rooms stay its own whatever its host is called.
inline constexpr const char* kEmbeddedServerName = "";

enum class Upgrade {
    // An older schema is brought up to date when the store is SQLite (one server owns it); a
    // shared store waits for `migrate`, as other servers may still be running on it. A new
    // store is always made.
    OwnStoreOnly,
    // Every older schema is brought up to date (the migrate command).
    Always,
};

// What an import did.
struct ImportSummary {
    int accountsAdded = 0;
    int accountsKept = 0; // already there with the same password hash
    int levels = 0;
};

class SqlStore : public Store {
public:
    // Connects and checks the schema; check ok() before use, error() says what failed.
    // `serverName` keys this server's levels, rooms and limit.
    SqlStore(const StoreLocation& location, std::string serverName,
             Upgrade upgrade = Upgrade::OwnStoreOnly);
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // The schema version found on opening (0: a new store), before any migration.
    int foundSchemaVersion() const { return foundVersion_; }

    AccountLookup LookUpAccount(const std::string& name) override;
    bool CreateAccount(const Account& account) override;
    bool UpdateProfile(const Account& account) override;
    std::array<int, kRoomCount> Levels(const std::string& name) override;
    bool SetLevel(const std::string& name, int room, int level) override;
    std::array<RoomSettings, kRoomCount> Rooms() override;
    bool SetRoom(int room, const RoomSettings& settings) override;
    int ServerLimit() override;
    bool SetServerLimit(int limit) override;
    // Places are held by this server's lease holder: none can be taken before the lease.
    Place TakePlace(const std::string& name, int serverLimit) override;
    std::optional<bool> InARoomElsewhere(const std::string& name) override;
    bool FreePlace(const std::string& name) override;
    std::optional<std::vector<std::string>> HeldPlaces() override;

    // Copies every account of `source` (password hashes as they are) and its server's levels,
    // rooms and user limit to this store's server, all or nothing. An account that exists here
    // already is kept when its password hash is the same and fails the import otherwise;
    // `error` names them.
    std::optional<ImportSummary> ImportFrom(SqlStore& source, QString* error);

    // A running server's lease on its name on this store, so that no second server runs under
    // it. Taking it also renews it, for `duration` by the database's clock, when `holder` has
    // it or it ran out; otherwise `heldBy` names the holder that has it. A renewal also counts
    // again the places the holder has.
    enum class Lease { Held, HeldElsewhere, Failed };
    Lease TakeServerLease(const QString& holder, std::chrono::milliseconds duration,
                          QString* heldBy);
    // Takes the lease from `formerHolder`, known to have ended; false when it has not the
    // lease (any more).
    bool TakeOverServerLease(const QString& formerHolder, const QString& holder,
                             std::chrono::milliseconds duration);
    // Ends the lease when `holder` has it, and frees its places.
    void ReleaseServerLease(const QString& holder);

private:
    struct ThreadConnection {
        QString name;
        QMetaObject::Connection onFinished;
    };
    struct LevelRow {
        std::string name;
        int room = 0;
        int level = 0;
    };

    // The calling thread's connection, opened again when a statement on it failed, as after a
    // lost PostgreSQL connection: attempts back off to one in 30 s while they fail, and the
    // outage is logged once.
    QSqlDatabase Db();
    // The database's clock in milliseconds, as SQL.
    QString Now() const;
    // Appended to a SELECT that locks the rows it reads until the transaction ends.
    QString RowLock() const;
    // The lease holder this store's places belong to; empty before a lease was taken.
    QString Holder();
    void SetHolder(const QString& holder);
    QSqlDatabase ThreadDb();
    void Reconnect(QSqlDatabase& db);
    bool Open(const StoreLocation& location);
    // The version of the schema in the database: 0 when it is empty, -1 (and error_ set) when
    // it holds something else.
    int FindSchemaVersion(QSqlDatabase& db);
    bool Migrate(QSqlDatabase& db, Upgrade upgrade);
    bool SeedServer();
    // Every account, and this server's levels; nothing when the store failed.
    std::optional<std::vector<Account>> AllAccounts();
    std::optional<std::vector<LevelRow>> AllLevels();

    StoreLocation::Backend backend_;
    std::string serverName_;
    QString connection_; // made by and for the thread that opened the store
    QThread* owner_;
    QString error_;
    int foundVersion_ = 0;
    std::mutex mutex_;
    std::map<QThread*, ThreadConnection> threadConnections_;
    QString holder_;
    int threadConnectionCount_ = 0;
    std::atomic<bool> outage_{false};
    std::atomic<std::int64_t> nextReconnect_{0};    // steady clock ticks
    std::atomic<std::int64_t> reconnectDelay_{500}; // milliseconds
};

// The names a new server gives its rooms, in GBK.
std::array<std::string, kRoomCount> DefaultRoomNames();

} // namespace kestrel::server
