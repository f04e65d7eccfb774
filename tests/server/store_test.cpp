#include "protocol/core/gbk.h"
#include "server/core/password.h"
#include "server/store/sqlite_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace kestrel::server {
namespace {

TEST(SqliteStore, ANewDataFolderHasTenOpenRoomsAndKeepsChanges) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("nested/data").toStdString();
    {
        SqliteStore store(path);
        ASSERT_TRUE(store.ok()) << store.error().toStdString();
        const auto rooms = store.Rooms();
        std::set<std::string> names;
        for (const RoomSettings& room : rooms) {
            EXPECT_TRUE(room.open);
            EXPECT_EQ(room.limit, 50);
            EXPECT_EQ(room.password, "n");
            EXPECT_FALSE(room.name.empty());
            names.insert(room.name);
        }
        EXPECT_EQ(names.size(), 10u);
        EXPECT_EQ(store.ServerLimit(), 500);

        Account account;
        account.name = Gbk("张三");
        account.passwordHash = "hash";
        account.company = Gbk("单位");
        ASSERT_TRUE(store.CreateAccount(account));
        EXPECT_FALSE(store.CreateAccount(account)) << "a second account of the same name";
        ASSERT_TRUE(store.SetLevel(account.name, 4, 80));
        RoomSettings room = rooms[2];
        room.name = Gbk("大厅");
        room.open = false;
        ASSERT_TRUE(store.SetRoom(2, room));
        EXPECT_FALSE(store.SetRoom(12, room));
    }
    SqliteStore reopened(path);
    ASSERT_TRUE(reopened.ok());
    const auto account = reopened.FindAccount(Gbk("张三"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->company, Gbk("单位"));
    EXPECT_EQ(reopened.Levels(Gbk("张三"))[4], 80);
    EXPECT_EQ(reopened.Levels(Gbk("张三"))[3], 0);
    EXPECT_EQ(reopened.Rooms()[2].name, Gbk("大厅"));
    EXPECT_FALSE(reopened.Rooms()[2].open);
    EXPECT_FALSE(reopened.FindAccount("nobody"));
}

TEST(SqliteStore, NamesWithQuotesAndSqlAreJustNames) {
    QTemporaryDir dir;
    SqliteStore store(dir.path().toStdString());
    Account account;
    account.name = "x'); DROP TABLE accounts;--";
    account.passwordHash = "hash";
    ASSERT_TRUE(store.CreateAccount(account));
    EXPECT_TRUE(store.FindAccount(account.name));
    EXPECT_EQ(store.Rooms().size(), 10u);
}

TEST(SqliteStore, ProfileUpdateKeepsThePasswordUnlessOneIsGiven) {
    QTemporaryDir dir;
    SqliteStore store(dir.path().toStdString());
    ASSERT_TRUE(InitPasswordHashing());
    const HashCost cost = *HashCostFromEnvironment();
    Account account;
    account.name = "erin";
    account.passwordHash = HashPassword("old-secret", cost);
    ASSERT_TRUE(store.CreateAccount(account));
    EXPECT_EQ(account.passwordHash.find("old-secret"), std::string::npos);

    account.passwordHash.clear();
    account.mailbox = "e@x";
    ASSERT_TRUE(store.UpdateProfile(account));
    EXPECT_TRUE(VerifyPassword("old-secret", store.FindAccount("erin")->passwordHash));
    EXPECT_EQ(store.FindAccount("erin")->mailbox, "e@x");

    account.passwordHash = HashPassword("new-secret", cost);
    ASSERT_TRUE(store.UpdateProfile(account));
    const std::string hash = store.FindAccount("erin")->passwordHash;
    EXPECT_TRUE(VerifyPassword("new-secret", hash));
    EXPECT_FALSE(VerifyPassword("old-secret", hash));
    account.name = "ghost";
    EXPECT_FALSE(store.UpdateProfile(account));
}

} // namespace
} // namespace kestrel::server
