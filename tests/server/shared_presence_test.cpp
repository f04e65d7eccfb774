// Two servers in one process on one PostgreSQL store: what one admits, the other sees, and a
// server whose lease ran out gives up the users another server admitted meanwhile.
#include "protocol/core/db_msg.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/server_harness.h"
#include "tests/support/wait.h"

#include <chrono>
#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

class SharedPresence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cluster_.ok());
        ASSERT_TRUE(cluster_.CreateDatabase("kestrel"));
        east_ = Start("east");
        west_ = Start("west");
    }

    std::unique_ptr<ServerFixture> Start(const std::string& name) {
        ServerOptions options;
        // Soon enough for a test; a server compares as often as it renews its lease.
        options.placeCheckInterval = std::chrono::milliseconds(100);
        return std::make_unique<ServerFixture>(
            options, std::make_unique<SqlStore>(cluster_.LocationOf("kestrel"), name));
    }

    // Enters `name` on `server` and reads the enter echo; nothing when it was refused.
    static std::unique_ptr<TextConnection> Join(ServerFixture& server, const std::string& name) {
        auto connection = server.Enter(name, 0, "09:00:00");
        if (!connection)
            return nullptr;
        const auto echo = connection->Next();
        if (!echo || echo->type != "-1")
            return nullptr;
        return connection;
    }

    PostgresCluster cluster_;
    std::unique_ptr<ServerFixture> east_;
    std::unique_ptr<ServerFixture> west_;
};

TEST_F(SharedPresence, AUserInARoomOnOneServerIsLoggedInOnTheOther) {
    east_->AddUser("ann");
    auto onEast = Join(*east_, "ann");
    ASSERT_TRUE(onEast);
    const auto login = west_->Login("ann", PasswordOf("ann"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->code, account::kNameLoggedIn);
    onEast.reset();
    EXPECT_TRUE(test::WaitUntil([&] {
        const auto again = west_->Login("ann", PasswordOf("ann"));
        return again && again->code == account::kLoginAccepted;
    }));
    EXPECT_TRUE(Join(*west_, "ann"));
}

// East could not renew its lease (its store was away, say) and west admitted east's user; once
// east checks its places, the user's session there ends, and the room sees it leave.
TEST_F(SharedPresence, AServerWhoseLeaseRanOutEndsTheUsersAnotherAdmitted) {
    using std::chrono_literals::operator""ms;
    using std::chrono_literals::operator""s;
    east_->AddUser("bob");
    east_->AddUser("cat");
    auto cat = Join(*east_, "cat");
    auto bob = Join(*east_, "bob");
    ASSERT_TRUE(cat && bob);
    ASSERT_TRUE(cat->Next()); // bob's enter

    std::unique_ptr<TextConnection> bobOnWest;
    QString heldBy;
    // East renews its lease every few seconds; should it do so between the two steps, they are
    // simply done again.
    ASSERT_TRUE(test::WaitUntil([&] {
        if (east_->store().TakeServerLease(east_->lease().holder(), 1ms, &heldBy) !=
            SqlStore::Lease::Held)
            return false;
        if (!test::WaitUntil([&] { return west_->store().InARoomElsewhere("bob") == false; }))
            return false;
        bobOnWest = Join(*west_, "bob");
        return bobOnWest != nullptr;
    }));
    EXPECT_TRUE(bob->WaitClosed());
    const auto leave = cat->Next();
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->type, "-2");
    // Cat stays on east, and west holds bob.
    ASSERT_EQ(east_->store().TakeServerLease(east_->lease().holder(), 30s, &heldBy),
              SqlStore::Lease::Held);
    EXPECT_EQ(west_->store().InARoomElsewhere("cat"), true);
    EXPECT_EQ(east_->store().InARoomElsewhere("bob"), true);
}

} // namespace
} // namespace kestrel::server::testing
