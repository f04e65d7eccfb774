/*
 * Keeps accounts, per-server levels, rooms and settings, server leases and shared user presence in
 * a SQLite file or a PostgreSQL database through Qt SQL. The constructor opens a uniquely named
 * connection on the creating thread, brings the schema up to date in one transaction (serialized
 * by an advisory lock on PostgreSQL), and seeds this server's rooms and limit. Later calls get
 * their connection from Db(): the owning thread uses the main connection, every other QThread gets
 * its own clone, and on PostgreSQL a connection whose last statement failed is reopened with a
 * growing delay. Changes run inside Transaction, which rolls back unless committed.
 * TakeServerLease or TakeOverServerLease record the holder name that TakePlace, FreePlace,
 * InARoomElsewhere and HeldPlaces use, so a lease has to be taken before places are.
 */
#include "server/store/sql_store.h"

#include "protocol/core/gbk.h"

#include <QAtomicInt>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>

namespace kestrel::server {

namespace {

// Migration N takes a store from version N-1 to N; the list only ever grows. "{blob}" is the
// back end's type for GBK bytes, which PostgreSQL's text would refuse as invalid UTF-8.
const std::vector<std::vector<const char*>> kMigrations = {
    // 1: one server's accounts, levels, rooms and settings (the first embedded layout).
    {
        "CREATE TABLE accounts (name {blob} PRIMARY KEY, password_hash TEXT NOT NULL,"
        " sex {blob}, company {blob}, duty {blob}, mailbox {blob}, age INTEGER, image INTEGER,"
        " grade INTEGER)",
        "CREATE TABLE levels (name {blob} NOT NULL, room INTEGER NOT NULL,"
        " level INTEGER NOT NULL, PRIMARY KEY (name, room))",
        "CREATE TABLE rooms (room INTEGER PRIMARY KEY, name {blob} NOT NULL,"
        " open INTEGER NOT NULL, user_limit INTEGER NOT NULL, password {blob} NOT NULL)",
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    },
    // 2: levels, rooms and settings per server; what one server kept becomes the server ''s,
    // the name an embedded store's only server goes by.
    {
        "CREATE TABLE server_levels (server TEXT NOT NULL, name {blob} NOT NULL,"
        " room INTEGER NOT NULL, level INTEGER NOT NULL, PRIMARY KEY (server, name, room))",
        "INSERT INTO server_levels (server, name, room, level)"
        " SELECT '', name, room, level FROM levels",
        "DROP TABLE levels",
        "CREATE TABLE server_rooms (server TEXT NOT NULL, room INTEGER NOT NULL,"
        " name {blob} NOT NULL, open INTEGER NOT NULL, user_limit INTEGER NOT NULL,"
        " password {blob} NOT NULL, PRIMARY KEY (server, room))",
        "INSERT INTO server_rooms (server, room, name, open, user_limit, password)"
        " SELECT '', room, name, open, user_limit, password FROM rooms",
        "DROP TABLE rooms",
        "CREATE TABLE server_settings (server TEXT NOT NULL, key TEXT NOT NULL,"
        " value INTEGER NOT NULL, PRIMARY KEY (server, key))",
        "INSERT INTO server_settings (server, key, value) SELECT '', key, value FROM settings",
        "DROP TABLE settings",
    },
    // 3: a lease on each running server's name, so that two never run under one.
    {
        "CREATE TABLE server_leases (server TEXT PRIMARY KEY, holder TEXT NOT NULL,"
        " expires_ms BIGINT NOT NULL)",
    },
    // 4: presence shared by the servers: the users each lease holder has in its rooms, and
    // their count on its lease row, which an admission locks.
    {
        "CREATE TABLE user_places (name {blob} PRIMARY KEY, holder TEXT NOT NULL)",
        "CREATE INDEX user_places_holder ON user_places (holder)",
        "ALTER TABLE server_leases ADD COLUMN users INTEGER NOT NULL DEFAULT 0",
    },
};
// Migrate indexes kMigrations[step] for each step below kSchemaVersion, so the list needs exactly
// kSchemaVersion entries; this assertion forces the list to be revisited whenever the version
// changes.
static_assert(kSchemaVersion == 4, "a new schema version needs its migration in kMigrations");

// The database's clock in milliseconds: servers on several machines agree on it.
const QString kPostgresNow =
    QStringLiteral("CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)");
// julianday counts days from the Julian epoch: subtracting the Unix epoch's Julian day and scaling
// by milliseconds per day gives Unix milliseconds, the same unit as the PostgreSQL expression, so
// lease expiry columns compare alike on both back ends.
const QString kSqliteNow =
    QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)");

// Reconnection attempts after a lost connection wait this long at first, doubling up to the
// most.
constexpr std::chrono::milliseconds kFirstReconnectDelay{500};
// With these values the successive waits are 500, 1000, 2000, 4000, 8000, 16000 and then 30000 ms,
// which repeats because 32000 is capped.
constexpr std::chrono::milliseconds kMostReconnectDelay{30000};

// Set when a statement failed on this thread: its connection may be gone, so the next use
// reconnects.
thread_local bool tStatementFailed = false;

// Any number, the same for every server: concurrent first starts on one PostgreSQL database
// take turns making the schema.
constexpr int kMigrationLock = 0x4b455354;

// Copies the string's bytes exactly, embedded zeros included, so GBK text binds as a byte array
// and lands in a blob column unchanged rather than being reinterpreted as Unicode text.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads a blob column back as raw bytes; a NULL column gives an empty QByteArray and so an empty
// string.
std::string Text(const QVariant& value) {
    return value.toByteArray().toStdString();
}

// The order here fixes the indices 0 to 8 that AccountFromRow reads, so both must change together.
const QString kAccountColumns =
    QStringLiteral("name, password_hash, sex, company, duty, mailbox, age, image, grade");

// The account in the current row of a query that selected kAccountColumns.
Account AccountFromRow(const QSqlQuery& query) {
    // The password hash is read as text because its column is TEXT, while the profile fields are
    // GBK blobs; NULL integer columns come back as 0 through toInt.
    Account account;
    account.name = Text(query.value(0));
    account.passwordHash = query.value(1).toString().toStdString();
    account.sex = Text(query.value(2));
    account.company = Text(query.value(3));
    account.duty = Text(query.value(4));
    account.mailbox = Text(query.value(5));
    account.age = query.value(6).toInt();
    account.image = query.value(7).toInt();
    account.grade = query.value(8).toInt();
    return account;
}

// Rolls back unless committed, so a failed statement never leaves half a change behind.
class Transaction {
public:
    // Deferred uses the driver's ordinary begin, which on SQLite takes no lock until the first
    // statement needs one.
    enum Kind {
        Deferred,
        // Reads and then writes what it read: SQLite takes the write lock at the start, as a
        // read lock it could not upgrade (another connection wrote meanwhile) would fail it.
        ReadThenWrite,
    };
    // Only SQLite gets BEGIN IMMEDIATE; PostgreSQL uses a plain transaction and relies on the FOR
    // UPDATE row locks from RowLock. If the begin fails, active_ stays false, so Commit returns
    // false and the destructor sends no rollback.
    explicit Transaction(QSqlDatabase db, Kind kind = Deferred) : db_(std::move(db)) {
        if (kind == ReadThenWrite && db_.driverName() == QLatin1String("QSQLITE"))
            active_ = QSqlQuery(db_).exec(QStringLiteral("BEGIN IMMEDIATE"));
        else
            active_ = db_.transaction();
    }
    // Any early return in a caller leaves the transaction uncommitted, and this rollback discards
    // every statement it ran.
    ~Transaction() {
        if (active_)
            db_.rollback();
    }
    bool active() const { return active_; }
    // active_ is cleared before committing, so even a failed commit is never followed by a
    // rollback from the destructor.
    bool Commit() {
        if (!active_)
            return false;
        active_ = false;
        return db_.commit();
    }

private:
    QSqlDatabase db_;
    bool active_ = false;
};

// Runs `statement` with `values` bound to its placeholders. One without values runs as it is:
// PostgreSQL prepares no schema changes.
bool Run(QSqlQuery& query, const QString& statement, const QVariantList& values = {}) {
    // A failed prepare leaves done false and is treated like a failed execution, including the
    // warning and the reconnect flag.
    bool done = false;
    if (values.isEmpty()) {
        done = query.exec(statement);
    } else if (query.prepare(statement)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        done = query.exec();
    }
    // The statement text holds only placeholders, never bound values such as hashes.
    if (!done) {
        // Logging the statement text is harmless for secrets because values travel only as bound
        // placeholders.
        qWarning().noquote() << "store:" << statement << "failed:" << query.lastError().text();
        // Db() reads this flag on the same thread before the next statement and, on PostgreSQL,
        // reopens the connection.
        tStatementFailed = true;
    }
    return done;
}

// One statement each, for the single change and the import alike.
bool InsertAccount(QSqlQuery& query, const Account& account) {
    // ON CONFLICT DO NOTHING makes an existing name affect zero rows, so this returns false for a
    // duplicate instead of overwriting the stored account, and the successful statement does not
    // flag a reconnect.
    return Run(query,
               QStringLiteral("INSERT INTO accounts (name, password_hash, sex, company, duty,"
                              " mailbox, age, image, grade) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                              " ON CONFLICT (name) DO NOTHING"),
               {Bytes(account.name), QString::fromStdString(account.passwordHash),
                Bytes(account.sex), Bytes(account.company), Bytes(account.duty),
                Bytes(account.mailbox), account.age, account.image, account.grade}) &&
           query.numRowsAffected() == 1;
}

bool WriteLevel(QSqlQuery& query, const QString& server, const std::string& name, int room,
                int level) {
    // An upsert: a second write for the same server, name and room replaces the level, with
    // excluded naming the row that was proposed.
    return Run(query,
               QStringLiteral("INSERT INTO server_levels (server, name, room, level)"
                              " VALUES (?, ?, ?, ?) ON CONFLICT (server, name, room)"
                              " DO UPDATE SET level = excluded.level"),
               {server, Bytes(name), room, level});
}

// An UPDATE only, so the room's row must already exist (SeedServer inserts one per room index); an
// unknown room or server matches zero rows and yields false.
bool WriteRoom(QSqlQuery& query, const QString& server, int room, const RoomSettings& settings) {
    return Run(query,
               QStringLiteral("UPDATE server_rooms SET name = ?, open = ?, user_limit = ?,"
                              " password = ? WHERE server = ? AND room = ?"),
               {Bytes(settings.name), settings.open ? 1 : 0, settings.limit,
                Bytes(settings.password), server, room}) &&
           query.numRowsAffected() == 1;
}

// Upserts the one 'server_limit' key for the given server, replacing any earlier value.
bool WriteServerLimit(QSqlQuery& query, const QString& server, int limit) {
    return Run(query,
               QStringLiteral("INSERT INTO server_settings (server, key, value)"
                              " VALUES (?, 'server_limit', ?)"
                              " ON CONFLICT (server, key) DO UPDATE SET value = excluded.value"),
               {server, limit});
}

// The handle lives in its own scope so it is destroyed before removeDatabase; Qt keeps a
// connection registered while any QSqlDatabase copy of it still exists. Passing false looks the
// connection up without opening it.
void CloseConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// One default name per room index, written as literals and converted to GBK so they match the byte
// encoding stored in the blob columns.
std::array<std::string, kRoomCount> DefaultRoomNames() {
    static const char* const names[kRoomCount] = {"会客大厅", "茶话室",  "读书会", "音乐厅",
                                                  "棋牌室",   "英语角",  "电影院", "运动场",
                                                  "技术沙龙", "休闲小站"};
    std::array<std::string, kRoomCount> result;
    for (int i = 0; i < kRoomCount; ++i)
        result[i] = Gbk(names[i]);
    return result;
}

// Qt connection names are process-wide, so an atomic counter gives every instance its own. owner_
// records the creating thread, which later uses connection_ directly. Each step that fails sets
// error_ and skips the rest, so callers must check for an error after construction.
SqlStore::SqlStore(const StoreLocation& location, std::string serverName, Upgrade upgrade)
    : backend_(location.backend), serverName_(std::move(serverName)),
      owner_(QThread::currentThread()) {
    static QAtomicInt counter;
    connection_ = QStringLiteral("kestrel-store-%1").arg(counter.fetchAndAddRelaxed(1));
    if (!Open(location))
        return;
    // The constructor runs on owner_, so this is the main connection.
    QSqlDatabase db = Db();
    if (!Migrate(db, upgrade)) {
        // Migrate may already have stored a precise reason; the generic message is used only when
        // it did not.
        if (error_.isEmpty())
            error_ = "cannot bring the store " + location.Describe() + " up to date";
        return;
    }
    if (!SeedServer())
        error_ = "cannot set up this server's rooms in the store " + location.Describe();
}

// Each finished handler is disconnected before its connection is closed, so a thread that ends
// later cannot call back into a destroyed store; the thread connections are cleared under the
// mutex, and the main connection is closed last.
SqlStore::~SqlStore() {
    {
        const std::lock_guard lock(mutex_);
        for (auto& [thread, connection] : threadConnections_) {
            QObject::disconnect(connection.onFinished);
            CloseConnection(connection.name);
        }
    }
    CloseConnection(connection_);
}

// addDatabase returns an invalid handle when the driver plugin cannot be loaded, which is reported
// with the package that provides it.
bool SqlStore::Open(const StoreLocation& location) {
    const bool sqlite = backend_ == StoreLocation::Backend::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", connection_);
    if (!db.isValid()) {
        error_ = QStringLiteral("this system lacks Qt's %1 driver (package %2)")
                     .arg(sqlite ? "SQLite" : "PostgreSQL",
                          sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql");
        return false;
    }
    if (sqlite) {
        // A bare file name has an empty parent path, in which case no folder is created and ec
        // stays clear.
        const std::filesystem::path folder =
            std::filesystem::path(location.file.toStdString()).parent_path();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        // create_directories does not report an existing folder as an error, so ec is set only on
        // a real failure.
        if (ec) {
            error_ = QStringLiteral("cannot create the data folder %1: %2")
                         .arg(QString::fromStdString(folder.string()),
                              QString::fromStdString(ec.message()));
            return false;
        }
        db.setDatabaseName(location.file);
        // The command line may change levels and rooms while the server runs.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        db.setDatabaseName(location.database);
        // A connect_timeout the caller supplied in the location's options is kept; the two-second
        // default is added only when none is given.
        QStringList options = location.options;
        // An unreachable host fails the start, or holds up a reconnect, for two seconds, not
        // for the system's TCP timeout.
        if (std::none_of(options.begin(), options.end(), [](const QString& option) {
                return option.startsWith("connect_timeout=");
            }))
            options << "connect_timeout=2";
        // A statement that waits on a lock or a busy server fails rather than holding up the
        // thread that asked.
        options << "options='-c statement_timeout=2000'";
        // The options are joined with spaces into a single connection-options string for the QPSQL
        // driver.
        db.setConnectOptions(options.join(' '));
    }
    if (!db.open()) {
        error_ =
            "cannot open the store " + location.Describe() + ": " + db.lastError().text().trimmed();
        return false;
    }
    // WAL lets readers continue while one connection writes. A failure here is only logged; the
    // open still counts as successful.
    if (sqlite) {
        QSqlQuery query(db);
        Run(query, QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    return true;
}

// On SQLite a failed statement only clears the flag; on PostgreSQL it also triggers a reconnect
// attempt, which Reconnect may skip until its delay has passed.
QSqlDatabase SqlStore::Db() {
    QSqlDatabase db = ThreadDb();
    if (tStatementFailed) {
        tStatementFailed = false;
        if (backend_ == StoreLocation::Backend::Postgres)
            Reconnect(db);
    }
    return db;
}

// nextReconnect_, reconnectDelay_ and outage_ are shared by all threads. Before the deadline this
// returns with the flag already cleared, so the caller uses the possibly dead connection, and
// another failure sets the flag again.
void SqlStore::Reconnect(QSqlDatabase& db) {
    using Clock = std::chrono::steady_clock;
    // Measured in steady-clock ticks; nextReconnect_ is stored in the same ticks through the
    // duration_cast below.
    const std::int64_t now = Clock::now().time_since_epoch().count();
    if (now < nextReconnect_.load())
        return;
    db.close();
    // A successful reopen resets the delay, and exchanging outage_ makes "connected again" appear
    // once per outage.
    if (db.open()) {
        reconnectDelay_ = kFirstReconnectDelay.count();
        if (outage_.exchange(false))
            qInfo().noquote() << "store: connected again";
        return;
    }
    tStatementFailed = true; // try again at the next use once the delay has passed
    const std::int64_t delay = reconnectDelay_.load();
    reconnectDelay_ = std::min<std::int64_t>(delay * 2, kMostReconnectDelay.count());
    // Example: if the stored delay is 500 ms, the next attempt waits until now plus 500 ms and the
    // stored delay becomes 1000 ms.
    nextReconnect_ =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(delay)).count();
    // Only the first failure of an outage is logged; later ones stay quiet until a reconnect
    // succeeds.
    if (!outage_.exchange(true))
        qWarning().noquote() << "store: connection lost; reconnecting in the background:"
                             << db.lastError().text().trimmed();
}

// A Qt SQL connection may only be used in the thread that created it, so each non-owner QThread
// gets a lazily cloned connection, looked up under the mutex. If the clone fails to open it is
// still recorded, so its statements fail and, on PostgreSQL, Db() later reopens it.
QSqlDatabase SqlStore::ThreadDb() {
    QThread* thread = QThread::currentThread();
    if (thread == owner_)
        return QSqlDatabase::database(connection_, false);
    const std::lock_guard lock(mutex_);
    auto it = threadConnections_.find(thread);
    if (it == threadConnections_.end()) {
        // The name comes from a counter incremented under the mutex, so clones never collide.
        const QString name =
            connection_ + QStringLiteral("-thread-%1").arg(++threadConnectionCount_);
        QSqlDatabase db = QSqlDatabase::cloneDatabase(connection_, name);
        if (!db.open())
            qWarning().noquote() << "store: cannot open a connection for thread"
                                 << thread->objectName() << db.lastError().text();
        // Emitted on the thread itself, the only one that may close its connection.
        const auto onFinished = QObject::connect(thread, &QThread::finished, [this, thread] {
            const std::lock_guard lock(mutex_);
            const auto ending = threadConnections_.find(thread);
            if (ending == threadConnections_.end())
                return;
            // Disconnecting its own handler first means the entry and its handler leave together,
            // leaving the destructor nothing stale to disconnect.
            QObject::disconnect(ending->second.onFinished);
            CloseConnection(ending->second.name);
            threadConnections_.erase(ending);
        });
        it = threadConnections_.emplace(thread, ThreadConnection{name, onFinished}).first;
    }
    return QSqlDatabase::database(it->second.name, false);
}

// Returns 0 for a database without an accounts table, the stored value when schema_version exists,
// 1 for a first-layout SQLite file, and -1 with error_ set otherwise; an unrelated accounts table
// on PostgreSQL therefore gives -1.
int SqlStore::FindSchemaVersion(QSqlDatabase& db) {
    const QStringList tables = db.tables();
    QSqlQuery query(db);
    if (tables.contains("schema_version")) {
        // A version table with no row is treated as unreadable, not as version 0.
        if (!Run(query, QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
            error_ = QStringLiteral("the store's schema version cannot be read");
            return -1;
        }
        return query.value(0).toInt();
    }
    if (!tables.contains("accounts"))
        return 0;
    // The first embedded layout kept its version in SQLite's header only.
    if (backend_ == StoreLocation::Backend::Sqlite &&
        Run(query, QStringLiteral("PRAGMA user_version")) && query.next() &&
        query.value(0).toInt() == 1)
        return 1;
    error_ = QStringLiteral("the database holds an accounts table that is not a Kestrel store's");
    return -1;
}

// The check and the upgrade share one transaction. On PostgreSQL the advisory transaction lock
// makes concurrent starters wait; the lock is freed at commit or rollback, after which the next
// starter finds the new version and returns at once. Both back ends roll back schema changes with
// the transaction, so a failing step leaves the old schema intact.
bool SqlStore::Migrate(QSqlDatabase& db, Upgrade upgrade) {
    const bool sqlite = backend_ == StoreLocation::Backend::Sqlite;
    Transaction transaction(db);
    if (!transaction.active())
        return false;
    QSqlQuery query(db);
    if (!sqlite && !Run(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kMigrationLock}))
        return false;
    const int version = FindSchemaVersion(db);
    if (version < 0)
        return false;
    // Recorded before any upgrade, so it keeps the version the store had when it was found.
    foundVersion_ = version;
    if (version == kSchemaVersion)
        return true;
    if (version > kSchemaVersion) {
        error_ = QStringLiteral("the store has schema version %1, newer than this server's %2: "
                                "run a kestrel-server that knows it")
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    // A shared PostgreSQL store that already holds an older schema is only upgraded when the
    // caller allows it explicitly; SQLite files and an empty store (version 0) are upgraded
    // directly.
    if (version > 0 && !sqlite && upgrade == Upgrade::OwnStoreOnly) {
        error_ = QStringLiteral("the store has schema version %1; this server needs %2. Once "
                                "every server on it runs this version, upgrade it with "
                                "kestrel-server --store URL migrate")
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    const QString blob = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    // Starting from version N runs kMigrations[N] onward; from version 1, for example, it runs
    // migrations 2, 3 and 4. {blob} becomes BLOB on SQLite and BYTEA on PostgreSQL.
    for (int step = version; step < kSchemaVersion; ++step)
        for (const char* statement : kMigrations[step])
            if (!Run(query, QString::fromLatin1(statement).replace("{blob}", blob)))
                return false;
    // The version table keeps a single row: it is emptied and then refilled with the current
    // version.
    if (!Run(query, QStringLiteral(
                        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) ||
        !Run(query, QStringLiteral("DELETE FROM schema_version")) ||
        !Run(query, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"),
             {kSchemaVersion}))
        return false;
    // Servers that predate the version table read SQLite's header, and so refuse a newer file.
    if (sqlite && !Run(query, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)))
        return false;
    return transaction.Commit();
}

// DO NOTHING inserts rooms and the limit only where this server name has no row yet, so settings
// changed earlier survive a restart. New rooms start open, with the default limit and password of
// RoomSettings.
bool SqlStore::SeedServer() {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    const QString server = QString::fromStdString(serverName_);
    const auto names = DefaultRoomNames();
    const RoomSettings defaults;
    for (int room = 0; room < kRoomCount; ++room)
        if (!Run(query,
                 QStringLiteral("INSERT INTO server_rooms (server, room, name, open, user_limit,"
                                " password) VALUES (?, ?, ?, 1, ?, ?)"
                                " ON CONFLICT (server, room) DO NOTHING"),
                 {server, room, Bytes(names[room]), defaults.limit, Bytes(defaults.password)}))
            return false;
    if (!Run(query,
             QStringLiteral("INSERT INTO server_settings (server, key, value)"
                            " VALUES (?, 'server_limit', ?) ON CONFLICT (server, key) DO NOTHING"),
             {server, kDefaultServerLimit}))
        return false;
    return transaction.Commit();
}

// A failed query returns the second field true, which tells it apart from a name that is simply
// absent (a default-constructed lookup).
AccountLookup SqlStore::LookUpAccount(const std::string& name) {
    QSqlQuery query(Db());
    if (!Run(query, "SELECT " + kAccountColumns + " FROM accounts WHERE name = ?", {Bytes(name)}))
        return {std::nullopt, true};
    if (!query.next())
        return {};
    return {AccountFromRow(query), false};
}

// Returns false for a duplicate name as well as for a failed statement.
bool SqlStore::CreateAccount(const Account& account) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    return InsertAccount(query, account) && transaction.Commit();
}

// Name and grade are never changed here. Zero matched rows (an unknown name) returns false and
// rolls back, and an empty passwordHash keeps the stored hash.
bool SqlStore::UpdateProfile(const Account& account) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    if (!Run(query,
             QStringLiteral("UPDATE accounts SET sex = ?, company = ?, duty = ?, mailbox = ?,"
                            " age = ?, image = ? WHERE name = ?"),
             {Bytes(account.sex), Bytes(account.company), Bytes(account.duty),
              Bytes(account.mailbox), account.age, account.image, Bytes(account.name)}) ||
        query.numRowsAffected() != 1)
        return false;
    if (!account.passwordHash.empty() &&
        !Run(query, QStringLiteral("UPDATE accounts SET password_hash = ? WHERE name = ?"),
             {QString::fromStdString(account.passwordHash), Bytes(account.name)}))
        return false;
    return transaction.Commit();
}

// Rooms without a stored row stay at level 0, rows with a room outside 0 to kRoomCount-1 are
// ignored, and a failed query returns all zeros.
std::array<int, kRoomCount> SqlStore::Levels(const std::string& name) {
    std::array<int, kRoomCount> levels{};
    QSqlQuery query(Db());
    if (!Run(query,
             QStringLiteral("SELECT room, level FROM server_levels WHERE server = ? AND name = ?"),
             {QString::fromStdString(serverName_), Bytes(name)}))
        return levels;
    while (query.next()) {
        const int room = query.value(0).toInt();
        if (room >= 0 && room < kRoomCount)
            levels[room] = query.value(1).toInt();
    }
    return levels;
}

bool SqlStore::SetLevel(const std::string& name, int room, int level) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    return WriteLevel(query, QString::fromStdString(serverName_), name, room, level) &&
           transaction.Commit();
}

// Rooms without a row, or all rooms when the query fails, keep default-constructed RoomSettings.
std::array<RoomSettings, kRoomCount> SqlStore::Rooms() {
    std::array<RoomSettings, kRoomCount> rooms;
    QSqlQuery query(Db());
    if (!Run(query,
             QStringLiteral("SELECT room, name, open, user_limit, password FROM server_rooms"
                            " WHERE server = ?"),
             {QString::fromStdString(serverName_)}))
        return rooms;
    while (query.next()) {
        const int room = query.value(0).toInt();
        if (room < 0 || room >= kRoomCount)
            continue;
        rooms[room].name = Text(query.value(1));
        rooms[room].open = query.value(2).toInt() != 0;
        rooms[room].limit = query.value(3).toInt();
        rooms[room].password = Text(query.value(4));
    }
    return rooms;
}

bool SqlStore::SetRoom(int room, const RoomSettings& settings) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    return WriteRoom(query, QString::fromStdString(serverName_), room, settings) &&
           transaction.Commit();
}

// A missing row and a failed query both give kDefaultServerLimit, so the caller cannot tell them
// apart.
int SqlStore::ServerLimit() {
    QSqlQuery query(Db());
    if (!Run(query,
             QStringLiteral("SELECT value FROM server_settings WHERE server = ?"
                            " AND key = 'server_limit'"),
             {QString::fromStdString(serverName_)}) ||
        !query.next())
        return kDefaultServerLimit;
    return query.value(0).toInt();
}

bool SqlStore::SetServerLimit(int limit) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    return WriteServerLimit(query, QString::fromStdString(serverName_), limit) &&
           transaction.Commit();
}

// nullopt marks a failed query; a store with no accounts gives an empty vector.
std::optional<std::vector<Account>> SqlStore::AllAccounts() {
    std::vector<Account> accounts;
    QSqlQuery query(Db());
    if (!Run(query, "SELECT " + kAccountColumns + " FROM accounts"))
        return std::nullopt;
    while (query.next())
        accounts.push_back(AccountFromRow(query));
    return accounts;
}

// Only levels stored under this store's server name are returned.
std::optional<std::vector<SqlStore::LevelRow>> SqlStore::AllLevels() {
    std::vector<LevelRow> levels;
    QSqlQuery query(Db());
    if (!Run(query, QStringLiteral("SELECT name, room, level FROM server_levels WHERE server = ?"),
             {QString::fromStdString(serverName_)}))
        return std::nullopt;
    while (query.next())
        levels.push_back({Text(query.value(0)), query.value(1).toInt(), query.value(2).toInt()});
    return levels;
}

// Everything is read from the source first; the writes then happen in one transaction here. An
// account with the same name and hash is kept, a different hash is a conflict, and any conflict
// aborts before commit, so the destructor rolls back the accounts already added. The source's
// levels, rooms and limit are written under this store's server name. error must point to a
// string.
std::optional<ImportSummary> SqlStore::ImportFrom(SqlStore& source, QString* error) {
    const auto failed = [&](const QString& why) -> std::optional<ImportSummary> {
        *error = why;
        return std::nullopt;
    };
    const auto accounts = source.AllAccounts();
    const auto levels = source.AllLevels();
    if (!accounts || !levels)
        return failed("the accounts to import cannot be read");
    const auto rooms = source.Rooms();
    const int limit = source.ServerLimit();

    ImportSummary summary;
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    if (!transaction.active())
        return failed("the store cannot start a transaction");
    QStringList conflicts;
    for (const Account& account : *accounts) {
        if (!Run(query, QStringLiteral("SELECT password_hash FROM accounts WHERE name = ?"),
                 {Bytes(account.name)}))
            return failed("the store failed reading accounts");
        if (query.next()) {
            // Accounts are matched by the stored hash string alone; the profile fields of a kept
            // account are not compared or copied.
            if (query.value(0).toString().toStdString() == account.passwordHash)
                ++summary.accountsKept;
            else
                conflicts << QString::fromStdString(gbk::ToUtf8(account.name));
            continue;
        }
        if (!InsertAccount(query, account))
            return failed("the store failed adding an account");
        ++summary.accountsAdded;
    }
    if (!conflicts.isEmpty())
        return failed("these accounts exist in the store with other passwords: " +
                      conflicts.join(", ") + "; nothing was imported");
    const QString server = QString::fromStdString(serverName_);
    for (const LevelRow& row : *levels) {
        if (!WriteLevel(query, server, row.name, row.room, row.level))
            return failed("the store failed setting a level");
        ++summary.levels;
    }
    // WriteRoom only updates existing rows, which SeedServer created for this server name in the
    // constructor.
    for (int room = 0; room < kRoomCount; ++room)
        if (!WriteRoom(query, server, room, rooms[room]))
            return failed("the store failed setting a room");
    if (!WriteServerLimit(query, server, limit))
        return failed("the store failed setting the user limit");
    if (!transaction.Commit())
        return failed("the store could not commit the import");
    return summary;
}

// The expression is spliced into statements so that lease times come from the database's clock,
// never from the calling machine's.
QString SqlStore::Now() const {
    return backend_ == StoreLocation::Backend::Sqlite ? kSqliteNow : kPostgresNow;
}

// Appended to a SELECT: on PostgreSQL it locks the selected rows until the transaction ends.
QString SqlStore::RowLock() const {
    // SQLite locks the whole database for a writing transaction anyway.
    return backend_ == StoreLocation::Backend::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
}

// holder_ is read by place calls and written by lease calls, possibly on different threads, so
// both go through the mutex.
QString SqlStore::Holder() {
    const std::lock_guard lock(mutex_);
    return holder_;
}

void SqlStore::SetHolder(const QString& holder) {
    const std::lock_guard lock(mutex_);
    holder_ = holder;
}

// The DO UPDATE clause applies only when the existing row has expired or already names this
// holder; otherwise the statement affects zero rows. Example: a 10000 ms lease taken at database
// time T expires at T+10000, and until then another holder's attempt changes nothing and gets
// HeldElsewhere. A new row starts with a count of 0.
SqlStore::Lease SqlStore::TakeServerLease(const QString& holder, std::chrono::milliseconds duration,
                                          QString* heldBy) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    const QString server = QString::fromStdString(serverName_);
    // Taken when free, expired, or already this holder's (a renewal). The count is made again
    // from the places, so one that a failed statement left wrong heals at the next renewal.
    if (!Run(query,
             "INSERT INTO server_leases (server, holder, expires_ms, users) VALUES (?, ?, " +
                 Now() +
                 " + ?, 0) ON CONFLICT (server) DO UPDATE SET holder = excluded.holder,"
                 " expires_ms = excluded.expires_ms, users = (SELECT COUNT(*) FROM user_places"
                 " WHERE user_places.holder = excluded.holder)"
                 " WHERE server_leases.expires_ms < " +
                 Now() + " OR server_leases.holder = excluded.holder",
             {server, holder, static_cast<qint64>(duration.count())}))
        return Lease::Failed;
    // holder_ is set only after the commit succeeds, so it never names a lease that was rolled
    // back.
    if (query.numRowsAffected() == 1) {
        if (!transaction.Commit())
            return Lease::Failed;
        SetHolder(holder);
        return Lease::Held;
    }
    // Nothing was changed, so the uncommitted transaction's rollback loses nothing; heldBy is
    // written only if the row is still there.
    if (!Run(query, QStringLiteral("SELECT holder FROM server_leases WHERE server = ?"), {server}))
        return Lease::Failed;
    if (query.next())
        *heldBy = query.value(0).toString();
    return Lease::HeldElsewhere;
}

// The update requires only that formerHolder still holds the row, whether or not its lease has
// expired. The count is reset and the former holder's places are deleted in the same transaction,
// so the count and the places stay in agreement.
bool SqlStore::TakeOverServerLease(const QString& formerHolder, const QString& holder,
                                   std::chrono::milliseconds duration) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    // The places of the ended holder end with it.
    if (!Run(query,
             "UPDATE server_leases SET holder = ?, users = 0, expires_ms = " + Now() +
                 " + ? WHERE server = ? AND holder = ?",
             {holder, static_cast<qint64>(duration.count()), QString::fromStdString(serverName_),
              formerHolder}) ||
        query.numRowsAffected() != 1 ||
        !Run(query, QStringLiteral("DELETE FROM user_places WHERE holder = ?"), {formerHolder}) ||
        !transaction.Commit())
        return false;
    SetHolder(holder);
    return true;
}

// Places and lease are removed in one transaction, so a failure leaves both in place.
void SqlStore::ReleaseServerLease(const QString& holder) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    if (Run(query, QStringLiteral("DELETE FROM user_places WHERE holder = ?"), {holder}) &&
        Run(query, QStringLiteral("DELETE FROM server_leases WHERE server = ? AND holder = ?"),
            {QString::fromStdString(serverName_), holder}))
        transaction.Commit();
}

// serverLimit bounds the total across all live leases. Example: live counts 3 and 4 with a limit
// of 7 give 7 >= 7 and so ServersFull. Any failed statement gives Unavailable and rolls back.
Place SqlStore::TakePlace(const std::string& name, int serverLimit) {
    const QString holder = Holder();
    if (holder.isEmpty())
        return Place::Unavailable;
    QSqlDatabase db = Db();
    Transaction transaction(db, Transaction::ReadThenWrite);
    QSqlQuery query(db);
    // Every server's count row is locked, always in the same order, so that admissions on all
    // servers take turns and none counts a number another is about to change.
    if (!transaction.active() ||
        !Run(query, "SELECT holder, expires_ms >= " + Now() +
                        ", users FROM server_leases ORDER BY server" + RowLock()))
        return Place::Unavailable;
    std::set<QString> liveHolders;
    int users = 0;
    while (query.next()) {
        // A lease that has expired contributes neither a live holder nor its users; the comparison
        // comes back as an integer on SQLite and as a boolean on PostgreSQL, and both convert to 0
        // or 1.
        if (query.value(1).toInt() == 0)
            continue;
        liveHolders.insert(query.value(0).toString());
        users += query.value(2).toInt();
    }
    if (liveHolders.count(holder) == 0) {
        qWarning().noquote() << "store: this server's lease on its name has run out; no user is "
                                "admitted until it is renewed";
        return Place::Unavailable;
    }
    if (!Run(query, QStringLiteral("SELECT holder FROM user_places WHERE name = ?"), {Bytes(name)}))
        return Place::Unavailable;
    // A place whose holder has no live lease falls through, and the upsert below moves it to this
    // holder.
    if (query.next()) {
        const QString placeHolder = query.value(0).toString();
        // Returned without incrementing, because this place was already counted when it was taken.
        if (placeHolder == holder)
            return Place::Taken; // left over from a free that failed; still this server's
        if (liveHolders.count(placeHolder) != 0)
            return Place::InARoomElsewhere;
    }
    if (users >= serverLimit)
        return Place::ServersFull;
    // A place of a server whose lease ran out is taken over.
    if (!Run(query,
             QStringLiteral("INSERT INTO user_places (name, holder) VALUES (?, ?)"
                            " ON CONFLICT (name) DO UPDATE SET holder = excluded.holder"),
             {Bytes(name), holder}) ||
        !Run(query,
             QStringLiteral("UPDATE server_leases SET users = users + 1 WHERE server = ?"
                            " AND holder = ?"),
             {QString::fromStdString(serverName_), holder}) ||
        !transaction.Commit())
        return Place::Unavailable;
    return Place::Taken;
}

// Only a place held by another holder whose lease is still live counts; nullopt marks a failed
// query.
std::optional<bool> SqlStore::InARoomElsewhere(const std::string& name) {
    QSqlQuery query(Db());
    if (!Run(query,
             "SELECT 1 FROM user_places JOIN server_leases"
             " ON server_leases.holder = user_places.holder WHERE user_places.name = ?"
             " AND user_places.holder <> ? AND server_leases.expires_ms >= " +
                 Now(),
             {Bytes(name), Holder()}))
        return std::nullopt;
    return query.next();
}

// The count drops only when a place row was actually deleted, and never below zero; freeing a name
// that has no place here still commits and returns true.
bool SqlStore::FreePlace(const std::string& name) {
    const QString holder = Holder();
    QSqlDatabase db = Db();
    Transaction transaction(db, Transaction::ReadThenWrite);
    QSqlQuery query(db);
    // The count row before the place, in the order admissions lock them, so the two never wait
    // for each other.
    if (!Run(query, "SELECT users FROM server_leases WHERE server = ? AND holder = ?" + RowLock(),
             {QString::fromStdString(serverName_), holder}) ||
        !Run(query, QStringLiteral("DELETE FROM user_places WHERE name = ? AND holder = ?"),
             {Bytes(name), holder}))
        return false;
    if (query.numRowsAffected() == 1 &&
        !Run(query,
             QStringLiteral("UPDATE server_leases SET users = users - 1 WHERE server = ?"
                            " AND holder = ? AND users > 0"),
             {QString::fromStdString(serverName_), holder}))
        return false;
    return transaction.Commit();
}

// Lists the names whose place rows carry the current holder, or returns nullopt on a failed query.
std::optional<std::vector<std::string>> SqlStore::HeldPlaces() {
    QSqlQuery query(Db());
    if (!Run(query, QStringLiteral("SELECT name FROM user_places WHERE holder = ?"), {Holder()}))
        return std::nullopt;
    std::vector<std::string> names;
    while (query.next())
        names.push_back(Text(query.value(0)));
    return names;
}

} // namespace kestrel::server
