/*
 * Keeps accounts, per-room levels, room settings and the user limit in one SQLite file, whose
 * tables and default rows are made on first open. The constructor opens a named connection on the
 * constructing thread and builds the schema. Every method then takes its connection from Db(),
 * which gives any other thread a clone of that connection; the clone is closed when that thread
 * finishes or the store is destroyed. Each write runs inside a Transaction, so a failed statement
 * rolls back all it began. Reads fall back to defaults (zero levels, default rooms, the default
 * limit) when a statement fails.
 */
#include "server/store/sqlite_store.h"

#include "protocol/core/gbk.h"

#include <QAtomicInt>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace kestrel::server {

namespace {

constexpr int kSchemaVersion = 1;

// Copies a GBK string byte for byte, to be bound as a BLOB so no text encoding is applied; passing
// the size keeps embedded zero bytes.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reverses Bytes: reads a BLOB column back as raw bytes, and a NULL column gives an empty string.
std::string Text(const QVariant& value) {
    return value.toByteArray().toStdString();
}

// Rolls back unless committed, so a failed statement never leaves half a change behind.
class Transaction {
public:
    // active_ records whether the transaction began; when it did not, Commit returns false and the
    // destructor rolls nothing back.
    explicit Transaction(QSqlDatabase db) : db_(std::move(db)) { active_ = db_.transaction(); }
    ~Transaction() {
        if (active_)
            db_.rollback();
    }
    bool active() const { return active_; }
    // active_ is cleared before committing, so after a failed commit the destructor does not roll
    // back as well.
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

// Runs a prepared statement and logs the statement with the driver's error on failure; each caller
// decides whether that failure ends its transaction.
bool Run(QSqlQuery& query) {
    if (query.exec())
        return true;
    // The statement text holds only placeholders, never bound values such as hashes.
    qWarning().noquote() << "store:" << query.lastQuery() << "failed:" << query.lastError().text();
    return false;
}

} // namespace

// Index i names room i; each literal is converted with Gbk so the names match the wire encoding.
std::array<std::string, kRoomCount> DefaultRoomNames() {
    static const char* const names[kRoomCount] = {"会客大厅", "茶话室",  "读书会", "音乐厅",
                                                  "棋牌室",   "英语角",  "电影院", "运动场",
                                                  "技术沙龙", "休闲小站"};
    std::array<std::string, kRoomCount> result;
    for (int i = 0; i < kRoomCount; ++i)
        result[i] = Gbk(names[i]);
    return result;
}

// A process-wide counter gives each store its own Qt connection name (kestrel-store-0, then
// kestrel-store-1, and so on), so two stores never share one. On any failure the constructor
// returns with error_ set, and ok() is false.
SqliteStore::SqliteStore(const std::filesystem::path& dataDir) : owner_(QThread::currentThread()) {
    static QAtomicInt counter;
    connection_ = QStringLiteral("kestrel-store-%1").arg(counter.fetchAndAddRelaxed(1));
    std::error_code ec;
    // Makes the folder and any missing parents; a folder that already exists is not an error.
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        error_ = QStringLiteral("cannot create the data folder %1: %2")
                     .arg(QString::fromStdString(dataDir.string()),
                          QString::fromStdString(ec.message()));
        return;
    }
    // This connection belongs to the constructing thread (owner_); Db() gives every other thread a
    // clone of it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(QString::fromStdString((dataDir / "kestrel.sqlite").string()));
    // The command line may change levels and rooms while the server runs.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error_ = QStringLiteral("cannot open the store: ") + db.lastError().text();
        return;
    }
    // CreateSchema sets its own message for a version it does not know; this generic message
    // covers failures that were only logged.
    if (!CreateSchema() && error_.isEmpty())
        error_ = QStringLiteral("cannot create the store's tables");
}

namespace {

// The handle is scoped so that it is destroyed before removeDatabase, which otherwise warns that
// the connection is still in use.
void CloseConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Each thread's finished handler is disconnected before its clone is closed, because the handler
// captures this. The owner's connection is closed last.
SqliteStore::~SqliteStore() {
    {
        const std::lock_guard lock(mutex_);
        for (auto& [thread, connection] : threadConnections_) {
            QObject::disconnect(connection.onFinished);
            CloseConnection(connection.name);
        }
    }
    CloseConnection(connection_);
}

// The owner thread uses the constructor's connection without locking. Any other thread gets a
// clone on its first call, kept in threadConnections_ under mutex_. A clone that fails to open is
// still recorded, so later calls on that thread reuse it and do not open a new one.
QSqlDatabase SqliteStore::Db() {
    QThread* thread = QThread::currentThread();
    if (thread == owner_)
        return QSqlDatabase::database(connection_, false);
    const std::lock_guard lock(mutex_);
    auto it = threadConnections_.find(thread);
    if (it == threadConnections_.end()) {
        // Clone names add a running count to the store's name, e.g. kestrel-store-0-thread-1 for
        // the first other thread, so a name is never reused, even after an entry is erased.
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
            // The handler disconnects itself so it runs once. Erasing the entry means that a later
            // thread at the same QThread address gets a fresh clone.
            QObject::disconnect(ending->second.onFinished);
            CloseConnection(ending->second.name);
            threadConnections_.erase(ending);
        });
        it = threadConnections_.emplace(thread, ThreadConnection{name, onFinished}).first;
    }
    return QSqlDatabase::database(it->second.name, false);
}

// Reads user_version: a match with kSchemaVersion means the store is ready. 0 means an empty file,
// which gets every table, the default rooms and the limit. Any other value is refused with error_
// set.
bool SqliteStore::CreateSchema() {
    QSqlDatabase db = Db();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
    // The result is not checked: a file that cannot switch to write-ahead logging keeps its
    // journal mode, and opening goes on.
    Run(query);
    query.prepare(QStringLiteral("PRAGMA user_version"));
    if (!Run(query) || !query.next())
        return false;
    const int version = query.value(0).toInt();
    if (version == kSchemaVersion)
        return true;
    if (version != 0) {
        error_ = QStringLiteral("the store has schema version %1; this server knows %2")
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    // Tables, default rows and the version stamp commit together, so a failure partway leaves
    // version 0 and the next open builds the schema again.
    Transaction transaction(db);
    if (!transaction.active())
        return false;
    const char* const statements[] = {
        "CREATE TABLE accounts (name BLOB PRIMARY KEY, password_hash TEXT NOT NULL, sex BLOB,"
        " company BLOB, duty BLOB, mailbox BLOB, age INTEGER, image INTEGER, grade INTEGER)",
        "CREATE TABLE levels (name BLOB NOT NULL, room INTEGER NOT NULL, level INTEGER NOT NULL,"
        " PRIMARY KEY (name, room))",
        "CREATE TABLE rooms (room INTEGER PRIMARY KEY, name BLOB NOT NULL, open INTEGER NOT NULL,"
        " user_limit INTEGER NOT NULL, password BLOB NOT NULL)",
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    };
    for (const char* statement : statements) {
        query.prepare(QString::fromLatin1(statement));
        if (!Run(query))
            return false;
    }
    const auto names = DefaultRoomNames();
    // Every room starts open, with RoomSettings' default limit and password and its default name.
    // The one prepared statement runs again for each room with fresh bind values.
    query.prepare(QStringLiteral(
        "INSERT INTO rooms (room, name, open, user_limit, password) VALUES (?, ?, 1, ?, ?)"));
    for (int room = 0; room < kRoomCount; ++room) {
        const RoomSettings defaults;
        query.addBindValue(room);
        query.addBindValue(Bytes(names[room]));
        query.addBindValue(defaults.limit);
        query.addBindValue(Bytes(defaults.password));
        if (!Run(query))
            return false;
    }
    query.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES ('server_limit', ?)"));
    query.addBindValue(kDefaultServerLimit);
    if (!Run(query))
        return false;
    query.prepare(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    if (!Run(query))
        return false;
    return transaction.Commit();
}

// Gives nothing both when no row matches and when the statement fails. The hash is read as TEXT,
// and the other strings as raw GBK BLOBs.
std::optional<Account> SqliteStore::FindAccount(const std::string& name) {
    QSqlQuery query(Db());
    query.prepare(QStringLiteral("SELECT password_hash, sex, company, duty, mailbox, age, image,"
                                 " grade FROM accounts WHERE name = ?"));
    query.addBindValue(Bytes(name));
    if (!Run(query) || !query.next())
        return std::nullopt;
    Account account;
    account.name = name;
    account.passwordHash = query.value(0).toString().toStdString();
    account.sex = Text(query.value(1));
    account.company = Text(query.value(2));
    account.duty = Text(query.value(3));
    account.mailbox = Text(query.value(4));
    account.age = query.value(5).toInt();
    account.image = query.value(6).toInt();
    account.grade = query.value(7).toInt();
    return account;
}

// INSERT OR IGNORE turns a taken name into zero affected rows, so false means the name exists or
// the statement failed; either way the transaction rolls back.
bool SqliteStore::CreateAccount(const Account& account) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO accounts (name, password_hash, sex,"
                                 " company, duty, mailbox, age, image, grade)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(Bytes(account.name));
    query.addBindValue(QString::fromStdString(account.passwordHash));
    query.addBindValue(Bytes(account.sex));
    query.addBindValue(Bytes(account.company));
    query.addBindValue(Bytes(account.duty));
    query.addBindValue(Bytes(account.mailbox));
    query.addBindValue(account.age);
    query.addBindValue(account.image);
    query.addBindValue(account.grade);
    if (!Run(query) || query.numRowsAffected() != 1)
        return false;
    return transaction.Commit();
}

// Zero affected rows (no such account) returns false before the password is touched. The hash is
// written only when one is given, in the same transaction. grade is never written here.
bool SqliteStore::UpdateProfile(const Account& account) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE accounts SET sex = ?, company = ?, duty = ?,"
                                 " mailbox = ?, age = ?, image = ? WHERE name = ?"));
    query.addBindValue(Bytes(account.sex));
    query.addBindValue(Bytes(account.company));
    query.addBindValue(Bytes(account.duty));
    query.addBindValue(Bytes(account.mailbox));
    query.addBindValue(account.age);
    query.addBindValue(account.image);
    query.addBindValue(Bytes(account.name));
    if (!Run(query) || query.numRowsAffected() != 1)
        return false;
    if (!account.passwordHash.empty()) {
        query.prepare(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE name = ?"));
        query.addBindValue(QString::fromStdString(account.passwordHash));
        query.addBindValue(Bytes(account.name));
        if (!Run(query))
            return false;
    }
    return transaction.Commit();
}

// Rooms with no row stay 0, and rows whose room lies outside 0..kRoomCount-1 are skipped. A failed
// query also gives all zeros.
std::array<int, kRoomCount> SqliteStore::Levels(const std::string& name) {
    std::array<int, kRoomCount> levels{};
    QSqlQuery query(Db());
    query.prepare(QStringLiteral("SELECT room, level FROM levels WHERE name = ?"));
    query.addBindValue(Bytes(name));
    if (!Run(query))
        return levels;
    while (query.next()) {
        const int room = query.value(0).toInt();
        if (room >= 0 && room < kRoomCount)
            levels[room] = query.value(1).toInt();
    }
    return levels;
}

// An upsert on the (name, room) key: the first level for a room inserts a row, and later ones
// replace its level. room is not range-checked here.
bool SqliteStore::SetLevel(const std::string& name, int room, int level) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO levels (name, room, level) VALUES (?, ?, ?)"
                                 " ON CONFLICT (name, room) DO UPDATE SET level = excluded.level"));
    query.addBindValue(Bytes(name));
    query.addBindValue(room);
    query.addBindValue(level);
    if (!Run(query))
        return false;
    return transaction.Commit();
}

// Starts from default RoomSettings, so a room with no row, or every room when the query fails,
// reads as open with the default limit and password and an empty name.
std::array<RoomSettings, kRoomCount> SqliteStore::Rooms() {
    std::array<RoomSettings, kRoomCount> rooms;
    QSqlQuery query(Db());
    query.prepare(QStringLiteral("SELECT room, name, open, user_limit, password FROM rooms"));
    if (!Run(query))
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

// Changes only an existing row: a room number with no row gives zero affected rows and false.
bool SqliteStore::SetRoom(int room, const RoomSettings& settings) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "UPDATE rooms SET name = ?, open = ?, user_limit = ?, password = ? WHERE room = ?"));
    query.addBindValue(Bytes(settings.name));
    query.addBindValue(settings.open ? 1 : 0);
    query.addBindValue(settings.limit);
    query.addBindValue(Bytes(settings.password));
    query.addBindValue(room);
    if (!Run(query) || query.numRowsAffected() != 1)
        return false;
    return transaction.Commit();
}

// A missing row or a failed query gives kDefaultServerLimit.
int SqliteStore::ServerLimit() {
    QSqlQuery query(Db());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = 'server_limit'"));
    if (!Run(query) || !query.next())
        return kDefaultServerLimit;
    return query.value(0).toInt();
}

// An upsert on the single server_limit row, so it succeeds even if that row was removed. The value
// is not range-checked here.
bool SqliteStore::SetServerLimit(int limit) {
    QSqlDatabase db = Db();
    Transaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES ('server_limit', ?)"
                                 " ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    query.addBindValue(limit);
    if (!Run(query))
        return false;
    return transaction.Commit();
}

} // namespace kestrel::server
