/*
 * Drives the server's account channel over real connections through ServerFixture. It covers
 * registration, login, and fetching and storing a profile. Each request is a CdbMsg that Request
 * fills with fixed profile values; Ask sends it on a fresh connection and waits for one reply.
 * Some tests keep one connection open to show that refusals get no reply or close the connection.
 * Others use a second loopback address to act as a different peer from the one that logged in.
 */
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "tests/support/server_harness.h"

#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

// A second loopback address, so the server sees a peer other than LocalHost, from which the logins
// are made.
const QHostAddress kOtherPeer("127.0.0.2");

// The sex field is sent GBK-encoded; the other values are checked against the login reply.
CdbMsg Request(int code, const std::string& name, const std::string& password = {}) {
    CdbMsg request;
    request.code = code;
    request.name = name;
    request.password = password;
    request.sex = Gbk("男");
    request.company = "works";
    request.image = 7;
    request.age = 33;
    request.grade = 1;
    return request;
}

class AccountChannel : public ::testing::Test {
protected:
    // Each call opens its own connection, so earlier requests cannot shift which reply is read. It
    // waits up to 3000 ms.
    std::optional<CdbMsg> Ask(const CdbMsg& request,
                              const QHostAddress& local = QHostAddress::LocalHost) {
        AccountConnection connection;
        EXPECT_TRUE(connection.Connect(fixture.AccountPort(), local));
        connection.Send(request);
        return connection.Next(3000);
    }

    // The reply code, or -1 when no reply came.
    int LoginCode(const std::string& name, const std::string& password) {
        // Login returns no value when no reply came in time, which is what a refused login
        // produces.
        const auto reply = fixture.Login(name, password);
        return reply ? reply->code : -1;
    }

    ServerFixture fixture;
};

TEST_F(AccountChannel, RegisterThenLoginCarriesProfileAndLiveRoomTables) {
    auto reply = Ask(Request(account::kRegister, "alice", "secret"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kRegistered);
    EXPECT_TRUE(reply->password.empty());

    fixture.AddUser("bob");
    // bob in room 4 makes the fifth count in the login reply a 1.
    auto bob = fixture.Enter("bob", 4, "10:00:00");
    ASSERT_TRUE(bob->Next());

    reply = Ask(Request(account::kLogin, "alice", "secret"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kLoginAccepted);
    EXPECT_EQ(reply->grade, 1);
    EXPECT_EQ(reply->image, 7);
    EXPECT_EQ(reply->company, "works");
    EXPECT_TRUE(reply->password.empty());
    // The login reply carries ten tab-separated values per room table, one for each listed room.
    EXPECT_EQ(reply->serverLimit, 500);
    EXPECT_EQ(reply->roomCounts, "0\t0\t0\t0\t1\t0\t0\t0\t0\t0");
    EXPECT_EQ(reply->roomLevels, "0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
    EXPECT_EQ(reply->roomOpen, "y\ty\ty\ty\ty\ty\ty\ty\ty\ty");
    EXPECT_EQ(reply->roomLimits, "50\t50\t50\t50\t50\t50\t50\t50\t50\t50");
    EXPECT_EQ(reply->roomPasswords, "n\tn\tn\tn\tn\tn\tn\tn\tn\tn");
    RoomTables tables;
    FillRoomTables(tables, *reply);
    EXPECT_EQ(ListedRooms(tables).size(), 10u);
}

TEST_F(AccountChannel, RegistrationRefusesTakenAndUnusableNames) {
    fixture.AddUser("taken");
    const std::string tooLong(24, 'x');
    // Every unusable name gets the same kNameTaken code as a real duplicate: too short, 24
    // characters, a tab, comma, star or control character, or a GBK host suffix. A one-character
    // password does too.
    const struct {
        std::string name;
        std::string password;
    } cases[] = {
        {"taken", "secret"},      {"x", "secret"},
        {tooLong, "secret"},      {"tab\tname", "secret"},
        {"comma,name", "secret"}, {"star*name", "secret"},
        {"bell\a", "secret"},     {"bob" + Gbk("(主持)"), "secret"},
        {"shortpw", "s"},
    };
    for (const auto& c : cases) {
        const auto reply = Ask(Request(account::kRegister, c.name, c.password));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->code, account::kNameTaken) << c.name;
    }
    // The longest name that fits a command header is accepted.
    const auto reply = Ask(Request(account::kRegister, std::string(23, 'y'), "secret"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kRegistered);
}

TEST_F(AccountChannel, WrongPasswordGetsNoSuccess) {
    fixture.AddUser("carol");
    AccountConnection connection;
    ASSERT_TRUE(connection.Connect(fixture.AccountPort()));
    connection.Send(Request(account::kLogin, "carol", "wrong"));
    connection.Send(Request(account::kLogin, "nobody", "wrong"));
    connection.Send(Request(account::kLogin, "carol", PasswordOf("carol")));
    // Replies come in request order: the first one is for the right password.
    const auto reply = connection.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kLoginAccepted);
    // Pending is 0 after reading the single reply, so the two wrong logins drew no reply at all.
    EXPECT_EQ(connection.Pending(), 0u);
}

TEST_F(AccountChannel, LoginOfANameInARoomIsRefusedWith91) {
    fixture.AddUser("dave");
    auto dave = fixture.Enter("dave", 0, "10:00:00");
    ASSERT_TRUE(dave->Next());
    const auto reply = fixture.Login("dave", PasswordOf("dave"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kNameLoggedIn);
    // The refusal code is carried in grade as well as code.
    EXPECT_EQ(reply->grade, account::kNameLoggedIn);
}

TEST_F(AccountChannel, ProfileIsServedOnlyToTheLoggedInPeer) {
    fixture.AddUser("erin");
    ASSERT_TRUE(fixture.Login("erin", PasswordOf("erin")));

    // A refused fetch or change ends the connection unanswered: no reply is coming.
    CdbMsg change = Request(account::kStoreProfile, "erin", "");
    change.company = "hijacked";
    // From kOtherPeer both a fetch and a change are refused by closing the connection. The stored
    // company keeps its fixture value.
    for (const CdbMsg& refused : {Request(account::kFetchProfile, "erin"), change}) {
        AccountConnection stranger;
        ASSERT_TRUE(stranger.Connect(fixture.AccountPort(), kOtherPeer));
        stranger.Send(refused);
        EXPECT_TRUE(stranger.WaitClosed()) << refused.code;
        EXPECT_EQ(stranger.Pending(), 0u) << refused.code;
    }
    EXPECT_EQ(fixture.store().FindAccount("erin")->company, "acme");

    AccountConnection owner;
    // This connection comes from LocalHost, the address Login used, so the server serves the
    // profile.
    ASSERT_TRUE(owner.Connect(fixture.AccountPort()));
    owner.Send(Request(account::kFetchProfile, "erin"));
    auto profile = owner.Next();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->code, account::kProfileFollows);
    EXPECT_EQ(profile->company, "acme");
    EXPECT_TRUE(profile->password.empty());

    // An empty password keeps the old one; a new one replaces it.
    change.company = "newco";
    owner.Send(change);
    auto stored = owner.Next();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->code, account::kProfileStored);
    EXPECT_EQ(fixture.store().FindAccount("erin")->company, "newco");
    // The change sent an empty password, so the fixture password still logs in.
    EXPECT_EQ(LoginCode("erin", PasswordOf("erin")), account::kLoginAccepted);

    change.password = "fresh-secret";
    owner.Send(change);
    stored = owner.Next();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->code, account::kProfileStored);
    EXPECT_EQ(LoginCode("erin", "fresh-secret"), account::kLoginAccepted);
    // After the change the old password gets no reply, shown as -1.
    EXPECT_EQ(LoginCode("erin", PasswordOf("erin")), -1);
}

TEST_F(AccountChannel, EndClosesTheConnection) {
    AccountConnection connection;
    ASSERT_TRUE(connection.Connect(fixture.AccountPort()));
    // kEnd needs no name; the server closes the connection instead of replying.
    connection.Send(Request(account::kEnd, ""));
    EXPECT_TRUE(connection.WaitClosed());
}

} // namespace
} // namespace kestrel::server::testing
