// Password hashing and checking run on workers: the rooms keep chatting meanwhile, replies
// reach the connection that asked and in the order asked, and the pending work is bounded.
#include "protocol/core/gbk.h"
#include "tests/support/server_harness.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <vector>

namespace kestrel::server::testing {
namespace {

// Holds password jobs on their worker while closed and counts those that reached it then.
class JobGate {
public:
    void Hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Runs on a worker.
    void Pass() {
        std::unique_lock lock(mutex_);
        if (open_)
            return;
        ++held_;
        opened_.wait(lock, [this] { return open_; });
    }
    int held() const { return held_; }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    std::atomic<int> held_{0};
};

const QHostAddress kLocal(QHostAddress::LocalHost);
const QHostAddress kSecondPeer("127.0.0.2");
const QHostAddress kThirdPeer("127.0.0.3");
const QHostAddress kFourthPeer("127.0.0.4");

CdbMsg Request(int code, const std::string& name, const std::string& password) {
    CdbMsg request;
    request.code = code;
    request.name = name;
    request.password = password;
    return request;
}

CdbMsg LoginOf(const std::string& name) {
    return Request(account::kLogin, name, PasswordOf(name));
}

CdbMsg RegistrationOf(const std::string& name) {
    return Request(account::kRegister, name, PasswordOf(name));
}

class PasswordJobs : public ::testing::Test {
protected:
    ~PasswordJobs() override {
        // The server waits for its running jobs when it stops.
        gate.Open();
    }

    void Start(int threads, int pending, int pendingPerPeer) {
        ServerOptions options;
        options.hashJobs = {threads, pending, pendingPerPeer, [this] { gate.Pass(); }};
        fixture = std::make_unique<ServerFixture>(options);
    }

    std::unique_ptr<AccountConnection> Ask(const QHostAddress& local,
                                           const std::vector<CdbMsg>& requests) {
        auto connection = std::make_unique<AccountConnection>();
        EXPECT_TRUE(connection->Connect(fixture->AccountPort(), local));
        for (const CdbMsg& request : requests)
            connection->Send(request);
        return connection;
    }

    // Enters room 0 and reads the own enter echo.
    std::unique_ptr<TextConnection> Join(const std::string& name) {
        auto connection = fixture->Enter(name, 0, "09:00:00");
        const auto echo = connection->Next();
        EXPECT_TRUE(echo && echo->type == "-1") << name;
        return connection;
    }

    JobGate gate; // outlives the server
    std::unique_ptr<ServerFixture> fixture;
};

// The reply code and name, or {-1, ""} when none came.
std::pair<int, std::string> NextReply(AccountConnection& connection) {
    const auto reply = connection.Next();
    return reply ? std::pair{reply->code, reply->name} : std::pair{-1, std::string()};
}

TEST_F(PasswordJobs, ChatIsRelayedWhileALoginIsChecked) {
    Start(2, 64, 8);
    for (const char* name : {"alice", "bob", "carol"})
        fixture->AddUser(name);
    auto alice = Join("alice");
    auto bob = Join("bob");
    ASSERT_TRUE(alice->Next()); // bob's enter

    gate.Hold();
    auto carol = Ask(kLocal, {LoginOf("carol")});
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 1; }));
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "while checking"));
    const auto line = bob->Next();
    ASSERT_TRUE(line) << "the chat waited for the password check";
    EXPECT_EQ(line->text, "while checking");
    EXPECT_EQ(carol->Pending(), 0u);

    gate.Open();
    EXPECT_EQ(NextReply(*carol), std::pair(account::kLoginAccepted, std::string("carol")));
}

TEST_F(PasswordJobs, RepliesReachTheConnectionThatAskedInItsOrder) {
    Start(2, 64, 8);
    for (const char* name : {"dave", "frank", "hugo"})
        fixture->AddUser(name);
    const struct {
        std::vector<CdbMsg> requests;
        std::vector<std::pair<int, std::string>> replies;
    } cases[] = {
        // The profile needs the login before it: it waits for the check.
        {{LoginOf("dave"), Request(account::kFetchProfile, "dave", "")},
         {{account::kLoginAccepted, "dave"}, {account::kProfileFollows, "dave"}}},
        {{RegistrationOf("erin")}, {{account::kRegistered, "erin"}}},
        // A wrong password gets nothing; the next request is still answered.
        {{Request(account::kLogin, "frank", "wrong"), RegistrationOf("gina")},
         {{account::kRegistered, "gina"}}},
        {{LoginOf("hugo")}, {{account::kLoginAccepted, "hugo"}}},
    };
    gate.Hold();
    std::vector<std::unique_ptr<AccountConnection>> connections;
    for (const auto& c : cases)
        connections.push_back(Ask(kLocal, c.requests));
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 2; }));
    for (const auto& connection : connections)
        EXPECT_EQ(connection->Pending(), 0u);

    gate.Open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (const auto& expected : cases[i].replies)
            EXPECT_EQ(NextReply(*connections[i]), expected) << "connection " << i;
    }
    EXPECT_EQ(fixture->Login("erin", PasswordOf("erin"))->code, account::kLoginAccepted);
}

TEST_F(PasswordJobs, AConnectionClosedDuringTheCheckGetsNothingAndFreesItsPlace) {
    Start(1, 64, 1);
    for (const char* name : {"carol", "bob", "dave"})
        fixture->AddUser(name);
    gate.Hold();
    auto carol = Ask(kLocal, {LoginOf("carol")});
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 1; }));
    // Our end's close reaches the server, which drops the connection and closes its end.
    ASSERT_EQ(::shutdown(static_cast<int>(carol->socket().socketDescriptor()), SHUT_WR), 0);
    ASSERT_TRUE(carol->WaitClosed());

    // One worker: bob's check runs after carol's, so its reply comes after carol's result.
    auto bob = Ask(kSecondPeer, {LoginOf("bob")});
    gate.Open();
    EXPECT_EQ(NextReply(*bob), std::pair(account::kLoginAccepted, std::string("bob")));
    EXPECT_EQ(carol->Pending(), 0u);

    // carol's login did not take effect.
    TextConnection enter;
    ASSERT_TRUE(enter.Connect(fixture->TextPort(0)));
    enter.Send(EnterRecord(FullNameOf("carol"), "09:00:00"));
    EXPECT_TRUE(enter.WaitClosed());
    EXPECT_EQ(enter.Pending(), 0u);
    // Its place in the peer's bound is free again.
    const auto dave = fixture->Login("dave", PasswordOf("dave"));
    ASSERT_TRUE(dave);
    EXPECT_EQ(dave->code, account::kLoginAccepted);
}

TEST_F(PasswordJobs, BeyondTheBoundsALoginIsRefusedLikeAWrongPassword) {
    Start(3, 3, 1);
    for (const char* name : {"carol", "dave", "frank"})
        fixture->AddUser(name);
    // A registration behind a refused login is answered at once (122: the bounds refuse it
    // too), so the login was not queued; it left no answer either.
    const auto refusedLogin = [this](const QHostAddress& peer, const std::string& name) {
        auto connection = Ask(peer, {LoginOf(name), RegistrationOf(name + "2")});
        EXPECT_EQ(NextReply(*connection), std::pair(account::kNameTaken, name + "2")) << name;
        return connection;
    };
    gate.Hold();
    auto carol = Ask(kLocal, {LoginOf("carol")});
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 1; }));
    // This address's one place is taken; the server has two left.
    auto dave = refusedLogin(kLocal, "dave");
    auto erin = Ask(kSecondPeer, {RegistrationOf("erin")});
    auto ivan = Ask(kFourthPeer, {RegistrationOf("ivan")});
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 3; }));
    // The server's three places are taken.
    auto frank = refusedLogin(kThirdPeer, "frank");

    gate.Open();
    EXPECT_EQ(NextReply(*carol), std::pair(account::kLoginAccepted, std::string("carol")));
    EXPECT_EQ(NextReply(*erin), std::pair(account::kRegistered, std::string("erin")));
    EXPECT_EQ(NextReply(*ivan), std::pair(account::kRegistered, std::string("ivan")));
    // With the places free again, the refused logins' connections are served as usual.
    for (auto [connection, name] :
         {std::pair{dave.get(), "dave3"}, std::pair{frank.get(), "frank3"}}) {
        connection->Send(RegistrationOf(name));
        EXPECT_EQ(NextReply(*connection), std::pair(account::kRegistered, std::string(name)));
    }
}

TEST_F(PasswordJobs, AProfileChangeBeyondTheBoundsEndsTheConnectionAtOnce) {
    Start(1, 64, 1);
    for (const char* name : {"carol", "dave"})
        fixture->AddUser(name);
    ASSERT_EQ(fixture->Login("dave", PasswordOf("dave"))->code, account::kLoginAccepted);
    gate.Hold();
    auto carol = Ask(kLocal, {LoginOf("carol")});
    ASSERT_TRUE(test::WaitUntil([this] { return gate.held() == 1; }));

    // This address's one place is taken: the new password cannot be hashed now.
    CdbMsg change = Request(account::kStoreProfile, "dave", "new-secret");
    change.company = "newco";
    auto dave = Ask(kLocal, {change});
    EXPECT_TRUE(dave->WaitClosed()) << "the refusal was left to the client's timeout";
    EXPECT_EQ(dave->Pending(), 0u);

    gate.Open();
    EXPECT_EQ(NextReply(*carol), std::pair(account::kLoginAccepted, std::string("carol")));
    EXPECT_EQ(fixture->store().FindAccount("dave")->company, "acme");
    EXPECT_EQ(fixture->Login("dave", PasswordOf("dave"))->code, account::kLoginAccepted);
}

} // namespace
} // namespace kestrel::server::testing
