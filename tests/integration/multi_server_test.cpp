// Two kestrel-server programs on one PostgreSQL store, as an organisation runs them: accounts
// are everybody's, levels are each server's own, and a user is in a room on one server at a
// time, also when the servers race, die or lose the store.
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "protocol/core/room_table.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/server_harness.h"
#include "tests/support/server_program.h"
#include "tests/support/wait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::server::testing {
namespace {

// A server renews its presence lease every 10 s and the lease lasts 30 s: a dead server's users
// are free within 40 s at the most; the rest is margin for a loaded machine.
constexpr int kDeadServerFreedMs = 45000;
// A server whose store came back retries at most 30 s apart.
constexpr int kStoreBackMs = 40000;
// A user who left a room on one server may log in on the other at once; the store carries the
// leave over within a moment.
constexpr int kMoveMs = test::kWaitMs;

const std::string kManager = Gbk("(管理)");
const std::string kHost = Gbk("(主持)");

// One server program of the pair: its own data folder and ports, the shared store.
struct ServerProgram {
    explicit ServerProgram(const char* serverName) : name(serverName) {}

    QString name;
    QTemporaryDir data;
    QProcess process;
    int offset = 0;

    int AccountPort() const { return PortFor(Channel::Account, 0, offset); }
    int TextPort(int room) const { return PortFor(Channel::Text, room, offset); }
};

enum class Entry {
    Admitted,  // the user's own enter echo came
    NameInUse, // the name-in-use record came
    Refused,   // the server closed the connection without a record
    NoAnswer,
};

void PrintTo(Entry entry, std::ostream* out) {
    static const char* const names[] = {"Admitted", "NameInUse", "Refused", "NoAnswer"};
    *out << names[static_cast<int>(entry)];
}

struct EntryAnswer {
    Entry entry = Entry::NoAnswer;
    std::optional<CMsg> record; // the echo or refusal that decided it
};

bool Closed(QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::UnconnectedState;
}

bool Answered(TextConnection& text) {
    return text.Pending() > 0 || Closed(text.socket());
}

// How the server answered the enter record sent on `text`.
EntryAnswer AnswerTo(TextConnection& text) {
    test::WaitUntil([&] { return Answered(text); });
    EntryAnswer answer;
    answer.record = text.Next(0);
    if (!answer.record)
        answer.entry = Closed(text.socket()) ? Entry::Refused : Entry::NoAnswer;
    else if (answer.record->type == "-1")
        answer.entry = Entry::Admitted;
    else if (answer.record->type == "-5")
        answer.entry = Entry::NameInUse;
    return answer;
}

// The level the user list of an enter notice gives `name`: the third field of its line.
int LevelListed(const CMsg& notice, const std::string& name) {
    for (const std::string& line : notice.userList) {
        const std::size_t nameEnd = line.find_first_of("(\t");
        if (line.compare(0, nameEnd, name) != 0)
            continue;
        const std::size_t image = line.find('\t');
        const std::size_t level = line.find('\t', image + 1);
        if (image == std::string::npos || level == std::string::npos)
            return -1;
        return std::atoi(line.c_str() + level + 1);
    }
    return -1;
}

std::array<int, kRoomCount> LevelsIn(const CdbMsg& loginReply) {
    RoomTables tables;
    FillRoomTables(tables, loginReply);
    return tables.levels;
}

bool Accepted(const std::optional<CdbMsg>& reply) {
    return reply && reply->code == account::kLoginAccepted;
}

std::string CodeOf(const std::optional<CdbMsg>& reply) {
    return reply ? std::to_string(reply->code) : std::string("no reply");
}

class TwoServers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cluster.ok());
        ASSERT_TRUE(cluster.CreateDatabase("kestrel"));
        environment.insert("KESTREL_PWHASH_COST", "min");
        environment.remove("KESTREL_STORE");
        environment.remove("KESTREL_PORT_OFFSET");
    }

    void TearDown() override {
        for (ServerProgram* server : {&alpha, &beta}) {
            if (server->process.state() != QProcess::NotRunning) {
                server->process.terminate();
                server->process.waitForFinished(10000);
            }
            // The servers' side of a failure.
            const QByteArray log = server->process.readAllStandardError();
            if (HasFailure() && !log.isEmpty())
                std::cerr << "--- log of server " << server->name.toStdString() << ":\n"
                          << log.toStdString();
        }
    }

    QStringList StoreOf(const ServerProgram& server) const {
        return {"--store", cluster.UrlOf("kestrel"), "--server-name", server.name};
    }

    // An operator's command on the store, as `server`.
    void Admin(const ServerProgram& server, const QStringList& arguments) {
        const ServerOutcome outcome = RunServer(StoreOf(server) + arguments, {}, environment);
        ASSERT_EQ(outcome.exitCode, 0)
            << arguments.join(' ').toStdString() << ": " << outcome.err.toStdString();
    }

    void Start(ServerProgram& server) {
        server.process.setProcessEnvironment(environment);
        server.offset =
            StartServing(server.process,
                         QStringList{"--data", server.data.path(), "--no-tls"} + StoreOf(server));
        ASSERT_NE(server.offset, 0) << server.process.readAllStandardError().toStdString();
    }

    // Registers each of `names` on `server`'s account channel, with the password
    // PasswordOf(name) and picture 3.
    void Register(const ServerProgram& server, const std::vector<std::string>& names) {
        AccountConnection account;
        ASSERT_TRUE(account.Connect(server.AccountPort()));
        for (const std::string& name : names) {
            CdbMsg request;
            request.code = account::kRegister;
            request.name = name;
            request.password = PasswordOf(name);
            request.image = 3;
            account.Send(request);
            const auto reply = account.Next();
            ASSERT_TRUE(reply) << name;
            ASSERT_EQ(reply->code, account::kRegistered) << name;
        }
    }

    static std::optional<CdbMsg> Login(const ServerProgram& server, const std::string& name) {
        return LogIn(server.AccountPort(), name, PasswordOf(name));
    }

    // Logs `name` in on `server` again and again until it is accepted or `ms` have passed; the
    // last reply.
    static std::optional<CdbMsg> LoginWhenFree(const ServerProgram& server, const std::string& name,
                                               int ms) {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            const auto reply = Login(server, name);
            if (Accepted(reply) || deadline.hasExpired())
                return reply;
            // A short pause between tries: each costs the server a password check.
            test::WaitUntil([&] { return deadline.hasExpired(); }, 200);
        }
    }

    // Sends the enter record for `room` after login reply `login` on `server`; the connection,
    // its answer unread.
    static std::unique_ptr<TextConnection> EnterAfter(const ServerProgram& server,
                                                      const CdbMsg& login, const std::string& name,
                                                      int room) {
        auto text = std::make_unique<TextConnection>();
        EXPECT_TRUE(text->Connect(server.TextPort(room)));
        text->Send(EnterRecordAfter(login, name, room, "08:00:00"));
        return text;
    }

    // Logs in and enters; fails the test unless the login is accepted and the entry admitted.
    static std::unique_ptr<TextConnection> Join(const ServerProgram& server,
                                                const std::string& name, int room,
                                                EntryAnswer* answer = nullptr) {
        const auto login = Login(server, name);
        EXPECT_TRUE(Accepted(login))
            << name << " on " << server.name.toStdString() << ": " << CodeOf(login);
        if (!Accepted(login))
            return nullptr;
        auto text = EnterAfter(server, *login, name, room);
        const EntryAnswer entered = AnswerTo(*text);
        EXPECT_EQ(entered.entry, Entry::Admitted) << name << " on " << server.name.toStdString();
        if (answer)
            *answer = entered;
        return text;
    }

    // Sends the leave record and waits until the server ends the session.
    static void Leave(TextConnection& text, const std::string& fullName) {
        text.Send(LeaveRecord(fullName));
        EXPECT_TRUE(text.WaitClosed()) << "leave of " << fullName;
    }

    PostgresCluster cluster;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ServerProgram alpha{"alpha"};
    ServerProgram beta{"beta"};
};

// Registered on one server, an account logs in on the other; a level given on one server, by
// its operator or by a manager in a room, is that server's only.
TEST_F(TwoServers, AccountsAreSharedAndLevelsAreEachServersOwn) {
    Admin(alpha, {"add-user", "mona", QString::fromStdString(PasswordOf("mona"))});
    Admin(alpha, {"set-level", "mona", "2", "80"});
    Start(alpha);
    Start(beta);
    Register(alpha, {"ned"});
    ASSERT_FALSE(HasFatalFailure());

    // On alpha, mona is a manager of room 2 and makes ned a host there.
    EntryAnswer answer;
    auto mona = Join(alpha, "mona", 2, &answer);
    ASSERT_TRUE(mona && answer.record);
    EXPECT_TRUE(answer.record->from.ends_with("mona" + kManager)) << answer.record->from;
    EXPECT_EQ(LevelListed(*answer.record, "mona"), 80);
    auto ned = Join(alpha, "ned", 2, &answer);
    ASSERT_TRUE(ned && answer.record);
    EXPECT_EQ(LevelListed(*answer.record, "ned"), 0);
    ASSERT_TRUE(mona->Next()); // ned's enter notice
    CMsg makeHost = CommandRecord(FullNameOf("mona", kManager), 80, '4');
    makeHost.from = "ned";
    makeHost.to = Gbk("主持");
    makeHost.clr = "30";
    mona->Send(makeHost);
    const auto made = ned->Next();
    ASSERT_TRUE(made);
    EXPECT_EQ(CommandOf(*made), '4');
    Leave(*ned, FullNameOf("ned", kHost));

    // On beta, neither alpha's operator nor alpha's manager counts.
    auto login = LoginWhenFree(beta, "ned", kMoveMs);
    ASSERT_TRUE(Accepted(login)) << CodeOf(login);
    EXPECT_EQ(LevelsIn(*login)[2], 0);
    ned = EnterAfter(beta, *login, "ned", 2);
    answer = AnswerTo(*ned);
    ASSERT_EQ(answer.entry, Entry::Admitted);
    EXPECT_EQ(answer.record->from, FullNameOf("ned"));
    EXPECT_EQ(LevelListed(*answer.record, "ned"), 0);
    Leave(*ned, FullNameOf("ned"));

    // Beta's operator gives ned a level of beta's own.
    Admin(beta, {"set-level", "ned", "2", "55"});
    login = Login(beta, "ned");
    ASSERT_TRUE(Accepted(login)) << CodeOf(login);
    EXPECT_EQ(LevelsIn(*login)[2], 55);
    ned = EnterAfter(beta, *login, "ned", 2);
    answer = AnswerTo(*ned);
    ASSERT_EQ(answer.entry, Entry::Admitted);
    EXPECT_EQ(answer.record->from, FullNameOf("ned", kHost));
    EXPECT_EQ(LevelListed(*answer.record, "ned"), 55);
    Leave(*ned, FullNameOf("ned", kHost));

    // Back on alpha, ned is alpha's host still, at the level the manager gave.
    login = LoginWhenFree(alpha, "ned", kMoveMs);
    ASSERT_TRUE(Accepted(login)) << CodeOf(login);
    EXPECT_EQ(LevelsIn(*login)[2], 30);
    ned = EnterAfter(alpha, *login, "ned", 2);
    answer = AnswerTo(*ned);
    ASSERT_EQ(answer.entry, Entry::Admitted);
    EXPECT_EQ(answer.record->from, FullNameOf("ned", kHost));
    EXPECT_EQ(LevelListed(*answer.record, "ned"), 30);
}

// While a user is in a room on one server, the other refuses its login and its entry as it
// would on one server; once the user leaves, the other admits it.
TEST_F(TwoServers, AUserInARoomOnOneServerIsLoggedInOnTheOther) {
    Start(alpha);
    Start(beta);
    Register(alpha, {"pia"});
    ASSERT_FALSE(HasFatalFailure());

    // A login that enters no room holds nothing: pia logs in on beta, then enters on alpha.
    const auto early = Login(beta, "pia");
    ASSERT_TRUE(Accepted(early)) << CodeOf(early);
    auto onAlpha = Join(alpha, "pia", 1);
    ASSERT_TRUE(onAlpha);

    const auto again = Login(beta, "pia");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, account::kNameLoggedIn);
    auto twin = EnterAfter(beta, *early, "pia", 1);
    const EntryAnswer answer = AnswerTo(*twin);
    EXPECT_EQ(answer.entry, Entry::NameInUse);
    EXPECT_TRUE(twin->WaitClosed());

    // The session on alpha goes on: a line of pia's comes back to it.
    onAlpha->Send(ChatRecord(FullNameOf("pia"), Gbk("所有人"), "still on alpha"));
    const auto line = onAlpha->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "still on alpha");

    Leave(*onAlpha, FullNameOf("pia"));
    const auto free = LoginWhenFree(beta, "pia", kMoveMs);
    ASSERT_TRUE(Accepted(free)) << CodeOf(free);
    auto onBeta = EnterAfter(beta, *free, "pia", 1);
    EXPECT_EQ(AnswerTo(*onBeta).entry, Entry::Admitted);
    const auto onAlphaNow = Login(alpha, "pia");
    ASSERT_TRUE(onAlphaNow);
    EXPECT_EQ(onAlphaNow->code, account::kNameLoggedIn);
}

// One client's login and entry on one server, a step at a time, so that several run at once.
struct Contender {
    const ServerProgram* server = nullptr;
    std::string name;
    int room = 0;
    AccountConnection account;
    TextConnection text;
    std::optional<CdbMsg> login;
    bool entering = false;

    bool Connect() {
        return account.Connect(server->AccountPort()) && text.Connect(server->TextPort(room));
    }
    void SendLogin() {
        CdbMsg request;
        request.code = account::kLogin;
        request.name = name;
        request.password = PasswordOf(name);
        account.Send(request);
    }
    // Sends the enter record as soon as an accepting login reply is in; true once the server
    // has decided: a refused login, or an answer to the entry.
    bool Step() {
        if (entering)
            return Answered(text);
        if (account.Pending() == 0)
            return Closed(account.socket());
        login = account.Next(0);
        if (!Accepted(login))
            return true;
        text.Send(EnterRecordAfter(*login, name, room, "08:00:00"));
        entering = true;
        return false;
    }
};

// Logins and entries of one user racing on both servers: exactly one gets into a room, and the
// other is told the name is in use, at its login or at its entry.
TEST_F(TwoServers, ALoginRaceOnBothServersPutsTheUserInOneRoom) {
    constexpr int kRounds = 6;
    Start(alpha);
    Start(beta);
    std::vector<std::string> names;
    for (int round = 0; round < kRounds; ++round)
        names.push_back("racer" + std::to_string(round));
    Register(beta, names);
    ASSERT_FALSE(HasFatalFailure());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string& name = names[static_cast<std::size_t>(round)];
        std::array<std::unique_ptr<Contender>, 2> pair;
        for (int side = 0; side < 2; ++side) {
            pair[side] = std::make_unique<Contender>();
            pair[side]->server = side == 0 ? &alpha : &beta;
            pair[side]->name = name;
            pair[side]->room = (round + side) % kRoomCount;
            ASSERT_TRUE(pair[side]->Connect());
        }
        // Each round another server hears first.
        pair[round % 2]->SendLogin();
        pair[1 - round % 2]->SendLogin();
        bool decided[2] = {false, false};
        ASSERT_TRUE(test::WaitUntil([&] {
            for (int side = 0; side < 2; ++side)
                decided[side] = decided[side] || pair[side]->Step();
            return decided[0] && decided[1];
        })) << "a server did not answer";

        int admitted = 0;
        for (auto& contender : pair) {
            const Entry entry =
                contender->entering ? AnswerTo(contender->text).entry : Entry::NoAnswer;
            const bool loggedInElsewhere =
                contender->login && contender->login->code == account::kNameLoggedIn;
            SCOPED_TRACE(contender->server->name.toStdString());
            if (entry == Entry::Admitted) {
                ++admitted;
                continue;
            }
            EXPECT_TRUE(loggedInElsewhere || entry == Entry::NameInUse)
                << "login " << CodeOf(contender->login) << ", entry "
                << ::testing::PrintToString(entry);
        }
        ASSERT_EQ(admitted, 1);
        for (const ServerProgram* server : {&alpha, &beta}) {
            const auto later = Login(*server, name);
            ASSERT_TRUE(later) << server->name.toStdString();
            EXPECT_EQ(later->code, account::kNameLoggedIn) << server->name.toStdString();
        }
    }
}

// The user limit of the admitting server counts the users of both: entries racing on two servers
// with a limit of 3 each admit 3 users in all.
TEST_F(TwoServers, TheUserLimitCountsBothServersUsers) {
    constexpr int kLimit = 3;
    constexpr int kUsers = 8;
    Admin(alpha, {"limit", QString::number(kLimit)});
    Admin(beta, {"limit", QString::number(kLimit)});
    Start(alpha);
    Start(beta);
    std::vector<std::string> names;
    for (int i = 0; i < kUsers; ++i)
        names.push_back("crowd" + std::to_string(i));
    Register(alpha, names);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::unique_ptr<Contender>> crowd;
    for (int i = 0; i < kUsers; ++i) {
        auto contender = std::make_unique<Contender>();
        contender->server = i % 2 == 0 ? &alpha : &beta;
        contender->name = names[static_cast<std::size_t>(i)];
        contender->room = i % 4;
        ASSERT_TRUE(contender->Connect());
        crowd.push_back(std::move(contender));
    }
    for (auto& contender : crowd)
        contender->SendLogin();
    std::vector<bool> decided(crowd.size(), false);
    ASSERT_TRUE(test::WaitUntil([&] {
        bool all = true;
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            decided[i] = decided[i] || crowd[i]->Step();
            all = all && decided[i];
        }
        return all;
    })) << "a server did not answer";

    int admitted = 0;
    for (auto& contender : crowd) {
        SCOPED_TRACE(contender->name + " on " + contender->server->name.toStdString());
        // Logins count nobody: every one is accepted.
        ASSERT_TRUE(Accepted(contender->login)) << CodeOf(contender->login);
        const Entry entry = AnswerTo(contender->text).entry;
        EXPECT_TRUE(entry == Entry::Admitted || entry == Entry::Refused)
            << ::testing::PrintToString(entry);
        admitted += entry == Entry::Admitted ? 1 : 0;
    }
    EXPECT_EQ(admitted, kLimit);
}

// A server killed with users in its rooms leaves no lasting trace: the other server admits them
// once the dead one's lease has run out.
TEST_F(TwoServers, AKilledServersUsersAreFreeOnceItsLeaseRunsOut) {
    Start(alpha);
    Start(beta);
    Register(beta, {"kim"});
    ASSERT_FALSE(HasFatalFailure());
    auto onAlpha = Join(alpha, "kim", 0);
    ASSERT_TRUE(onAlpha);
    const auto held = Login(beta, "kim");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->code, account::kNameLoggedIn);

    alpha.process.kill(); // SIGKILL: nothing of alpha's gets to clean up
    ASSERT_TRUE(alpha.process.waitForFinished(10000));
    QElapsedTimer sinceKill;
    sinceKill.start();
    EXPECT_TRUE(onAlpha->WaitClosed());
    const auto free = LoginWhenFree(beta, "kim", kDeadServerFreedMs);
    ASSERT_TRUE(Accepted(free)) << CodeOf(free) << " after " << sinceKill.elapsed() << " ms";
    RecordProperty("freed_after_ms", static_cast<int>(sinceKill.elapsed()));
    auto onBeta = EnterAfter(beta, *free, "kim", 0);
    EXPECT_EQ(AnswerTo(*onBeta).entry, Entry::Admitted);
}

// With the store gone, the rooms already running go on while new logins and entries are refused
// by a closed connection; when it is back, logins work again.
TEST_F(TwoServers, RoomsGoOnWithoutTheStoreAndLoginsComeBackWithIt) {
    Start(alpha);
    Register(alpha, {"ann", "bob", "cat", "dan"});
    ASSERT_FALSE(HasFatalFailure());
    auto ann = Join(alpha, "ann", 4);
    auto bob = Join(alpha, "bob", 4);
    ASSERT_TRUE(ann && bob);
    const auto bobEntered = ann->Next();
    ASSERT_TRUE(bobEntered);
    ASSERT_EQ(bobEntered->type, "-1");
    const auto danLogin = Login(alpha, "dan");
    ASSERT_TRUE(Accepted(danLogin)) << CodeOf(danLogin);

    ASSERT_TRUE(cluster.Stop());
    ann->Send(ChatRecord(FullNameOf("ann"), Gbk("所有人"), "the store is away"));
    auto line = bob->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "the store is away");

    AccountConnection catAccount;
    ASSERT_TRUE(catAccount.Connect(alpha.AccountPort()));
    CdbMsg request;
    request.code = account::kLogin;
    request.name = "cat";
    request.password = PasswordOf("cat");
    catAccount.Send(request);
    EXPECT_TRUE(catAccount.WaitClosed()) << "a login without the store was left waiting";
    EXPECT_EQ(catAccount.Pending(), 0u) << "a login without the store got a reply";
    AccountConnection eveAccount;
    ASSERT_TRUE(eveAccount.Connect(alpha.AccountPort()));
    request.code = account::kRegister;
    request.name = "eve";
    request.password = PasswordOf("eve");
    eveAccount.Send(request);
    EXPECT_TRUE(eveAccount.WaitClosed()) << "a registration without the store was left waiting";
    EXPECT_EQ(eveAccount.Pending(), 0u) << "a registration without the store got a reply";

    auto dan = EnterAfter(alpha, *danLogin, "dan", 4);
    EXPECT_EQ(AnswerTo(*dan).entry, Entry::Refused);

    bob->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), "we carry on"));
    ASSERT_TRUE(ann->Next()); // her own line, sent before
    for (TextConnection* text : {ann.get(), bob.get()}) {
        line = text->Next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text, "we carry on");
    }

    ASSERT_TRUE(cluster.Start());
    const auto login = LoginWhenFree(alpha, "cat", kStoreBackMs);
    ASSERT_TRUE(Accepted(login)) << CodeOf(login);
    auto cat = EnterAfter(alpha, *login, "cat", 4);
    EXPECT_EQ(AnswerTo(*cat).entry, Entry::Admitted);
    for (TextConnection* text : {ann.get(), bob.get()}) {
        const auto notice = text->Next();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->type, "-1");
    }
}

} // namespace
} // namespace kestrel::server::testing
