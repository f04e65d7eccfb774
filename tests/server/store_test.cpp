#include "protocol/core/gbk.h"
#include "server/core/password.h"
#include "server/store/sql_store.h"
#include "server/store/sqlite_store.h"
#include "server/store/store_import.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/server_harness.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kestrel::server {
namespace {

using testing::PostgresCluster;

// A data folder as the first release of the server left it (schema 1), made with its command
// line and KESTREL_PWHASH_COST=min:
//   add-user alice alice-pw1; add-user 张三 zhang-pw
//   set-level alice all 90; set-level alice 3 30; set-level 张三 5 80
//   room 2 --name 大厅 --open n --limit 99 --password pw; limit 777
const QString kFirstReleaseStore = QStringLiteral(KESTREL_STORE_FIXTURES "/kestrel-v1.sqlite");

// Runs `statements` on the database behind `location`, past the store.
void ExecuteDirectly(const StoreLocation& location, const QStringList& statements) {
    const QString name = QStringLiteral("store-test-direct");
    {
        const bool sqlite = location.backend == StoreLocation::Backend::Sqlite;
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", name);
        db.setDatabaseName(sqlite ? location.file : location.database);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString& statement : statements)
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int SqliteUserVersion(const QString& file) {
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store-test-header");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query("PRAGMA user_version", db);
            if (query.next())
                version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("store-test-header");
    return version;
}

QByteArray FileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

enum class Backend { Sqlite, Postgres };

// The same table of behaviours on the embedded SQLite file and on a real PostgreSQL server.
class StoreTable : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam() == Backend::Postgres) {
            cluster_ = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster_->ok());
            ASSERT_TRUE(cluster_->CreateDatabase("kestrel"));
            location_ = cluster_->LocationOf("kestrel");
        } else {
            location_ = SqliteLocationIn(dir_.filePath("nested/data").toStdString());
        }
    }

    std::unique_ptr<SqlStore> Open(const std::string& server = "east",
                                   Upgrade upgrade = Upgrade::OwnStoreOnly) {
        auto store = std::make_unique<SqlStore>(location_, server, upgrade);
        EXPECT_TRUE(store->ok()) << store->error().toStdString();
        return store;
    }

    QTemporaryDir dir_;
    std::unique_ptr<PostgresCluster> cluster_;
    StoreLocation location_;
};

TEST_P(StoreTable, ANewStoreHasTenOpenRoomsAndKeepsChanges) {
    {
        auto store = Open();
        ASSERT_TRUE(store->ok());
        EXPECT_EQ(store->foundSchemaVersion(), 0);
        const auto rooms = store->Rooms();
        std::set<std::string> names;
        for (const RoomSettings& room : rooms) {
            EXPECT_TRUE(room.open);
            EXPECT_EQ(room.limit, 50);
            EXPECT_EQ(room.password, "n");
            EXPECT_FALSE(room.name.empty());
            names.insert(room.name);
        }
        EXPECT_EQ(names.size(), 10u);
        EXPECT_EQ(store->ServerLimit(), 500);

        Account account;
        account.name = Gbk("张三");
        account.passwordHash = "hash";
        account.company = Gbk("单位");
        account.age = 33;
        ASSERT_TRUE(store->CreateAccount(account));
        EXPECT_FALSE(store->CreateAccount(account)) << "a second account of the same name";
        ASSERT_TRUE(store->SetLevel(account.name, 4, 80));
        ASSERT_TRUE(store->SetLevel(account.name, 4, 85)) << "a level changes in place";
        RoomSettings room = rooms[2];
        room.name = Gbk("大厅");
        room.open = false;
        room.limit = 7;
        room.password = "pw";
        ASSERT_TRUE(store->SetRoom(2, room));
        EXPECT_FALSE(store->SetRoom(12, room));
        ASSERT_TRUE(store->SetServerLimit(1234));
    }
    auto reopened = Open();
    ASSERT_TRUE(reopened->ok());
    EXPECT_EQ(reopened->foundSchemaVersion(), kSchemaVersion);
    const auto account = reopened->FindAccount(Gbk("张三"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->company, Gbk("单位"));
    EXPECT_EQ(account->age, 33);
    EXPECT_EQ(reopened->Levels(Gbk("张三"))[4], 85);
    EXPECT_EQ(reopened->Levels(Gbk("张三"))[3], 0);
    const RoomSettings room = reopened->Rooms()[2];
    EXPECT_EQ(room.name, Gbk("大厅"));
    EXPECT_FALSE(room.open);
    EXPECT_EQ(room.limit, 7);
    EXPECT_EQ(room.password, "pw");
    EXPECT_EQ(reopened->ServerLimit(), 1234);
    EXPECT_FALSE(reopened->FindAccount("nobody"));
}

// Names are GBK bytes: ones that are not UTF-8, and ones that look like SQL, come back as they
// went in and match only themselves.
TEST_P(StoreTable, NamesAreBytesAndNeverSql) {
    auto store = Open();
    const std::string names[] = {
        "x'); DROP TABLE accounts;--",
        std::string("\x81\x40\xfe\xfe\xa1\xa1", 6), // GBK, invalid as UTF-8
        Gbk("李四"),
        "back\\slash\"quote",
    };
    for (const std::string& name : names) {
        Account account;
        account.name = name;
        account.passwordHash = "hash-" + std::to_string(name.size());
        account.duty = name;
        ASSERT_TRUE(store->CreateAccount(account)) << name;
        ASSERT_TRUE(store->SetLevel(name, 1, 42));
    }
    for (const std::string& name : names) {
        const auto account = store->FindAccount(name);
        ASSERT_TRUE(account) << name;
        EXPECT_EQ(account->name, name);
        EXPECT_EQ(account->duty, name);
        EXPECT_EQ(store->Levels(name)[1], 42);
    }
    EXPECT_FALSE(store->FindAccount(std::string("\x81\x40\xfe\xfe\xa1", 5)));
    EXPECT_FALSE(store->FindAccount(Gbk("李")));
    EXPECT_EQ(store->Rooms()[0].name, DefaultRoomNames()[0]);
}

TEST_P(StoreTable, ProfileUpdateKeepsThePasswordUnlessOneIsGiven) {
    auto store = Open();
    ASSERT_TRUE(InitPasswordHashing());
    const HashCost cost = *HashCostFromEnvironment();
    Account account;
    account.name = "erin";
    account.passwordHash = HashPassword("old-secret", cost);
    ASSERT_TRUE(store->CreateAccount(account));

    account.passwordHash.clear();
    account.mailbox = "e@x";
    ASSERT_TRUE(store->UpdateProfile(account));
    EXPECT_TRUE(VerifyPassword("old-secret", store->FindAccount("erin")->passwordHash));
    EXPECT_EQ(store->FindAccount("erin")->mailbox, "e@x");

    account.passwordHash = HashPassword("new-secret", cost);
    ASSERT_TRUE(store->UpdateProfile(account));
    const std::string hash = store->FindAccount("erin")->passwordHash;
    EXPECT_TRUE(VerifyPassword("new-secret", hash));
    EXPECT_FALSE(VerifyPassword("old-secret", hash));
    account.name = "ghost";
    EXPECT_FALSE(store->UpdateProfile(account));
    EXPECT_FALSE(store->FindAccount("ghost"));
}

// Two servers on one store: one set of accounts, but each its own levels, rooms and limit.
TEST_P(StoreTable, AccountsAreSharedAndLevelsRoomsAndLimitsPerServer) {
    auto east = Open("east");
    auto west = Open("west");
    Account account;
    account.name = "fay";
    account.passwordHash = "hash";
    ASSERT_TRUE(east->CreateAccount(account));
    EXPECT_FALSE(west->CreateAccount(account));
    ASSERT_TRUE(west->FindAccount("fay"));

    ASSERT_TRUE(east->SetLevel("fay", 3, 80));
    ASSERT_TRUE(west->SetLevel("fay", 3, 30));
    RoomSettings room = east->Rooms()[0];
    room.name = "East hall";
    ASSERT_TRUE(east->SetRoom(0, room));
    ASSERT_TRUE(west->SetServerLimit(9));

    EXPECT_EQ(east->Levels("fay")[3], 80);
    EXPECT_EQ(west->Levels("fay")[3], 30);
    EXPECT_EQ(east->Rooms()[0].name, "East hall");
    EXPECT_EQ(west->Rooms()[0].name, DefaultRoomNames()[0]);
    EXPECT_EQ(east->ServerLimit(), 500);
    EXPECT_EQ(west->ServerLimit(), 9);
    auto third = Open("north");
    EXPECT_EQ(third->Levels("fay")[3], 0);
    EXPECT_EQ(third->Rooms()[0].name, DefaultRoomNames()[0]);
}

// A store written by a newer server is left alone, by serving and by migrate alike.
TEST_P(StoreTable, RefusesANewerSchema) {
    {
        auto store = Open();
        Account account;
        account.name = "gus";
        account.passwordHash = "hash";
        ASSERT_TRUE(store->CreateAccount(account));
    }
    ExecuteDirectly(location_, {"UPDATE schema_version SET version = 99"});
    for (const Upgrade upgrade : {Upgrade::OwnStoreOnly, Upgrade::Always}) {
        SqlStore store(location_, "east", upgrade);
        EXPECT_FALSE(store.ok());
        EXPECT_TRUE(store.error().contains("99")) << store.error().toStdString();
        EXPECT_TRUE(store.error().contains("newer")) << store.error().toStdString();
    }
    ExecuteDirectly(location_,
                    {QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion)});
    EXPECT_TRUE(Open()->FindAccount("gus")) << "the refused store kept its accounts";
}

// What the first release's data folder held arrives in the store, each account still logging
// in with its password, and the folder's file is not touched.
TEST_P(StoreTable, ImportFromAFirstReleaseDataFolderKeepsEveryLogin) {
    QTemporaryDir data;
    const QString file = data.filePath("kestrel.sqlite");
    ASSERT_TRUE(QFile::copy(kFirstReleaseStore, file));
    const QByteArray before = FileDigest(file);
    auto store = Open("east");
    {
        QString error;
        const auto summary = ImportSqlite(*store, file, &error);
        ASSERT_TRUE(summary) << error.toStdString();
        EXPECT_EQ(summary->accountsAdded, 2);
        EXPECT_EQ(summary->accountsKept, 0);
        EXPECT_EQ(summary->levels, 11); // alice in all ten rooms, 张三 in one
    }
    EXPECT_EQ(FileDigest(file), before);
    EXPECT_EQ(SqliteUserVersion(file), 1);

    const std::array<int, kRoomCount> aliceLevels = {90, 90, 90, 30, 90, 90, 90, 90, 90, 90};
    EXPECT_EQ(store->Levels("alice"), aliceLevels);
    EXPECT_EQ(store->Levels(Gbk("张三"))[5], 80);
    const RoomSettings room = store->Rooms()[2];
    EXPECT_EQ(room.name, Gbk("大厅"));
    EXPECT_FALSE(room.open);
    EXPECT_EQ(room.limit, 99);
    EXPECT_EQ(room.password, "pw");
    EXPECT_EQ(store->Rooms()[3].name, DefaultRoomNames()[3]);
    EXPECT_EQ(store->ServerLimit(), 777);
    EXPECT_EQ(Open("west")->Levels("alice")[0], 0) << "levels came to the importing server only";

    // A second import finds the same accounts and keeps them.
    QString error;
    const auto again = ImportSqlite(*store, file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->accountsAdded, 0);
    EXPECT_EQ(again->accountsKept, 2);

    // Every imported account logs in on a server running on the store.
    testing::ServerFixture server({}, std::move(store));
    for (const auto& [name, password] : {std::pair{std::string("alice"), std::string("alice-pw1")},
                                         std::pair{Gbk("张三"), std::string("zhang-pw")}}) {
        const auto reply = server.Login(name, password);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->code, account::kLoginAccepted) << name;
    }
}

// An account of the same name with another password stops the import before anything changes.
TEST_P(StoreTable, ImportRefusesAccountsThatWouldReplaceOthers) {
    auto store = Open("east");
    Account other;
    other.name = "alice";
    other.passwordHash = "someone else's hash";
    ASSERT_TRUE(store->CreateAccount(other));
    QTemporaryDir data;
    const QString file = data.filePath("kestrel.sqlite");
    ASSERT_TRUE(QFile::copy(kFirstReleaseStore, file));
    QString error;
    EXPECT_FALSE(ImportSqlite(*store, file, &error));
    EXPECT_TRUE(error.contains("alice")) << error.toStdString();
    EXPECT_EQ(store->FindAccount("alice")->passwordHash, "someone else's hash");
    EXPECT_FALSE(store->FindAccount(Gbk("张三")));
    EXPECT_EQ(store->Levels("alice")[0], 0);
    EXPECT_EQ(store->ServerLimit(), 500);

    EXPECT_FALSE(ImportSqlite(*store, dir_.filePath("missing.sqlite"), &error));
    EXPECT_TRUE(error.contains("missing.sqlite")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath("missing.sqlite")));
}

// One server runs under a name at a time: its lease is renewed by its holder only, and free
// once given up or run out.
TEST_P(StoreTable, AServerNameIsLeasedToOneHolderAtATime) {
    using std::chrono_literals::operator""s;
    using std::chrono_literals::operator""ms;
    using Lease = SqlStore::Lease;
    auto first = Open("east");
    auto second = Open("east");
    QString heldBy;
    EXPECT_EQ(first->TakeServerLease("host-a pid 1", 30s, &heldBy), Lease::Held);
    EXPECT_EQ(first->TakeServerLease("host-a pid 1", 30s, &heldBy), Lease::Held) << "renewal";
    EXPECT_EQ(second->TakeServerLease("host-b pid 2", 30s, &heldBy), Lease::HeldElsewhere);
    EXPECT_EQ(heldBy, "host-a pid 1");
    EXPECT_EQ(Open("west")->TakeServerLease("host-b pid 2", 30s, &heldBy), Lease::Held)
        << "another name is another lease";
    second->ReleaseServerLease("host-b pid 2"); // not the holder of east's lease
    EXPECT_EQ(second->TakeServerLease("host-b pid 2", 30s, &heldBy), Lease::HeldElsewhere);
    first->ReleaseServerLease("host-a pid 1");
    EXPECT_EQ(second->TakeServerLease("host-b pid 2", 30s, &heldBy), Lease::Held);

    // Renewed for a moment only, as by a server that then died.
    EXPECT_EQ(second->TakeServerLease("host-b pid 2", 1ms, &heldBy), Lease::Held);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return first->TakeServerLease("host-a pid 1", 30s, &heldBy) == Lease::Held; }));
}

// Places in rooms across the servers on one store: a user is in a room on one live server at a
// time, and the limit of the admitting server counts the users of all live servers.
TEST_P(StoreTable, APlaceIsHeldByOneLiveServerAndCountsForEveryLimit) {
    using std::chrono_literals::operator""s;
    using std::chrono_literals::operator""ms;
    auto east = Open("east");
    auto west = Open("west");
    EXPECT_EQ(east->TakePlace("alice", 10), Place::Unavailable) << "no lease yet";
    QString heldBy;
    ASSERT_EQ(east->TakeServerLease("host-a pid 1", 30s, &heldBy), SqlStore::Lease::Held);
    ASSERT_EQ(west->TakeServerLease("host-b pid 2", 30s, &heldBy), SqlStore::Lease::Held);

    EXPECT_EQ(east->TakePlace("alice", 10), Place::Taken);
    EXPECT_EQ(west->InARoomElsewhere("alice"), true);
    EXPECT_EQ(east->InARoomElsewhere("alice"), false) << "its own place is not elsewhere";
    EXPECT_EQ(west->TakePlace("alice", 10), Place::InARoomElsewhere);
    EXPECT_EQ(east->TakePlace(Gbk("张三"), 10), Place::Taken);
    // Two on east, one on west: three in all.
    EXPECT_EQ(west->TakePlace("bob", 3), Place::Taken);
    EXPECT_EQ(west->TakePlace("carl", 3), Place::ServersFull);
    EXPECT_EQ(east->TakePlace("carl", 3), Place::ServersFull);
    EXPECT_EQ(west->TakePlace("carl", 4), Place::Taken);

    EXPECT_TRUE(west->FreePlace("alice")) << "not west's to free; nothing happens";
    EXPECT_EQ(west->TakePlace("alice", 10), Place::InARoomElsewhere);
    EXPECT_TRUE(east->FreePlace("alice"));
    EXPECT_EQ(west->InARoomElsewhere("alice"), false);
    EXPECT_EQ(west->TakePlace("dora", 4), Place::Taken) << "alice's place counts no more";
    EXPECT_EQ(west->TakePlace("alice", 10), Place::Taken);
    const auto westHeld = west->HeldPlaces();
    ASSERT_TRUE(westHeld);
    EXPECT_EQ(std::set<std::string>(westHeld->begin(), westHeld->end()),
              (std::set<std::string>{"alice", "bob", "carl", "dora"}));

    // West stops renewing, as a server that died: its users are free once its lease ran out,
    // and count for no limit.
    ASSERT_EQ(west->TakeServerLease("host-b pid 2", 1ms, &heldBy), SqlStore::Lease::Held);
    EXPECT_TRUE(test::WaitUntil([&] { return east->InARoomElsewhere("bob") == false; }));
    EXPECT_EQ(east->TakePlace("bob", 1), Place::ServersFull) << "east's own one counts";
    EXPECT_EQ(east->TakePlace("bob", 2), Place::Taken);
    EXPECT_EQ(west->TakePlace("erin", 10), Place::Unavailable) << "west's lease has run out";
    // Renewed, west counts again what it still holds; bob is east's now.
    ASSERT_EQ(west->TakeServerLease("host-b pid 2", 30s, &heldBy), SqlStore::Lease::Held);
    const auto stillHeld = west->HeldPlaces();
    ASSERT_TRUE(stillHeld);
    EXPECT_EQ(std::set<std::string>(stillHeld->begin(), stillHeld->end()),
              (std::set<std::string>{"alice", "carl", "dora"}));
    EXPECT_EQ(east->TakePlace("fay", 5), Place::ServersFull) << "2 on east and 3 on west";
    EXPECT_EQ(east->TakePlace("fay", 6), Place::Taken);

    // A server that stops gives up its places.
    west->ReleaseServerLease("host-b pid 2");
    EXPECT_EQ(east->TakePlace("alice", 10), Place::Taken);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTable,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// The first release's data folder works as it is: brought to the current schema in place, its
// data kept, and marked so that a first-release server refuses it rather than misreading it.
TEST(SqliteStore, AFirstReleaseDataFolderIsUpgradedInPlace) {
    QTemporaryDir data;
    ASSERT_TRUE(QFile::copy(kFirstReleaseStore, data.filePath("kestrel.sqlite")));
    QFile::setPermissions(data.filePath("kestrel.sqlite"), QFile::ReadOwner | QFile::WriteOwner);
    {
        SqliteStore store(data.path().toStdString());
        ASSERT_TRUE(store.ok()) << store.error().toStdString();
        EXPECT_EQ(store.foundSchemaVersion(), 1);
        ASSERT_TRUE(InitPasswordHashing());
        EXPECT_TRUE(VerifyPassword("alice-pw1", store.FindAccount("alice")->passwordHash));
        EXPECT_TRUE(VerifyPassword("zhang-pw", store.FindAccount(Gbk("张三"))->passwordHash));
        EXPECT_EQ(store.Levels("alice")[3], 30);
        EXPECT_EQ(store.Levels("alice")[9], 90);
        EXPECT_EQ(store.Levels(Gbk("张三"))[5], 80);
        EXPECT_EQ(store.Rooms()[2].name, Gbk("大厅"));
        EXPECT_EQ(store.Rooms()[2].limit, 99);
        EXPECT_EQ(store.ServerLimit(), 777);
    }
    EXPECT_EQ(SqliteUserVersion(data.filePath("kestrel.sqlite")), kSchemaVersion);
    SqliteStore again(data.path().toStdString());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.foundSchemaVersion(), kSchemaVersion);
    EXPECT_EQ(again.Levels("alice")[3], 30);
}

// Several servers may run on a shared store, so only `migrate` upgrades it; a store shared by
// nobody yet is made at once.
TEST(PostgresStore, AnOlderSharedSchemaWaitsForMigrate) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(cluster.CreateDatabase("old"));
    const StoreLocation location = cluster.LocationOf("old");
    // The first layout, as a server of that time would have made it here.
    ExecuteDirectly(location,
                    {"CREATE TABLE accounts (name BYTEA PRIMARY KEY, password_hash TEXT NOT NULL,"
                     " sex BYTEA, company BYTEA, duty BYTEA, mailbox BYTEA, age INTEGER,"
                     " image INTEGER, grade INTEGER)",
                     "CREATE TABLE levels (name BYTEA NOT NULL, room INTEGER NOT NULL,"
                     " level INTEGER NOT NULL, PRIMARY KEY (name, room))",
                     "CREATE TABLE rooms (room INTEGER PRIMARY KEY, name BYTEA NOT NULL,"
                     " open INTEGER NOT NULL, user_limit INTEGER NOT NULL,"
                     " password BYTEA NOT NULL)",
                     "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
                     "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                     "INSERT INTO schema_version VALUES (1)",
                     "INSERT INTO accounts (name, password_hash) VALUES ('hal', 'hash')",
                     "INSERT INTO levels VALUES ('hal', 6, 70)"});
    {
        SqlStore serving(location, "east");
        EXPECT_FALSE(serving.ok());
        EXPECT_TRUE(serving.error().contains("migrate")) << serving.error().toStdString();
    }
    SqlStore migrated(location, "", Upgrade::Always);
    ASSERT_TRUE(migrated.ok()) << migrated.error().toStdString();
    EXPECT_EQ(migrated.foundSchemaVersion(), 1);
    EXPECT_EQ(migrated.Levels("hal")[6], 70);
    SqlStore serving(location, "east");
    EXPECT_TRUE(serving.ok()) << serving.error().toStdString();
    EXPECT_TRUE(serving.FindAccount("hal"));
}

// A PostgreSQL restart fails the calls made while it is down, and the store connects again
// by itself afterwards.
TEST(PostgresStore, ConnectsAgainAfterTheDatabaseRestarts) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(cluster.CreateDatabase("kestrel"));
    SqlStore store(cluster.LocationOf("kestrel"), "east");
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    Account account;
    account.name = "ivy";
    account.passwordHash = "hash";
    ASSERT_TRUE(store.CreateAccount(account));

    ASSERT_TRUE(cluster.Stop());
    EXPECT_FALSE(store.FindAccount("ivy"));
    account.name = "jon";
    EXPECT_FALSE(store.CreateAccount(account));
    ASSERT_TRUE(cluster.Start());
    EXPECT_TRUE(test::WaitUntil([&] { return store.FindAccount("ivy").has_value(); }));
    EXPECT_TRUE(store.CreateAccount(account));
    EXPECT_TRUE(store.FindAccount("jon"));
}

// Admissions on two servers at once, each on threads of its own, as the servers' store threads
// are: one user is never taken twice, and together they never pass a limit.
TEST(PostgresStore, ConcurrentAdmissionsNeverPassALimitOrTakeAUserTwice) {
    using std::chrono_literals::operator""s;
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(cluster.CreateDatabase("kestrel"));
    SqlStore east(cluster.LocationOf("kestrel"), "east");
    SqlStore west(cluster.LocationOf("kestrel"), "west");
    ASSERT_TRUE(east.ok() && west.ok());
    QString heldBy;
    ASSERT_EQ(east.TakeServerLease("host-a pid 1", 30s, &heldBy), SqlStore::Lease::Held);
    ASSERT_EQ(west.TakeServerLease("host-b pid 2", 30s, &heldBy), SqlStore::Lease::Held);
    constexpr int kLimit = 25;
    constexpr int kUsers = 60;
    // Every thread tries every user, so each user is asked for four times at once.
    std::atomic<int> taken{0};
    std::atomic<int> unavailable{0};
    std::mutex mutex;
    std::map<std::string, int> takenBy;
    const auto admit = [&](SqlStore& store, int thread) {
        for (int i = 0; i < kUsers; ++i) {
            const std::string name = "user" + std::to_string((i + thread * 7) % kUsers);
            const Place place = store.TakePlace(name, kLimit);
            if (place == Place::Unavailable)
                ++unavailable;
            if (place != Place::Taken)
                continue;
            const std::lock_guard lock(mutex);
            // Taken again by the server that has it already is the same place.
            if (takenBy.count(name) == 0)
                ++taken;
            takenBy.emplace(name, &store == &east ? 0 : 1);
            EXPECT_EQ(takenBy[name], &store == &east ? 0 : 1) << name << " taken on both servers";
        }
    };
    std::vector<std::unique_ptr<QThread>> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back(
            QThread::create(admit, std::ref(thread % 2 == 0 ? east : west), thread));
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(60000));
    EXPECT_EQ(unavailable, 0) << "admissions waited for each other's locks, never failed";
    EXPECT_EQ(taken, kLimit);
    const auto eastHeld = east.HeldPlaces();
    const auto westHeld = west.HeldPlaces();
    ASSERT_TRUE(eastHeld && westHeld);
    EXPECT_EQ(static_cast<int>(eastHeld->size() + westHeld->size()), kLimit);
}

TEST(PostgresStore, AnUnreachableStoreSaysWhere) {
    StoreLocation location;
    location.backend = StoreLocation::Backend::Postgres;
    location.host = "127.0.0.1";
    location.port = 1; // nothing listens there
    location.user = "kestrel";
    location.database = "kestrel";
    SqlStore store(location, "east");
    EXPECT_FALSE(store.ok());
    EXPECT_TRUE(store.error().contains("postgresql://kestrel@127.0.0.1:1/kestrel"))
        << store.error().toStdString();
}

} // namespace
} // namespace kestrel::server
