/*
 * Drives login, profile fetching and registration against a FakeServer on loopback. The fixture
 * writes an inf.ini template into a temporary folder, builds the password vault, the remembered
 * logins and the LoginFlow on it, and points the account channel's port offset at the fake server.
 * Replies arrive as real socket traffic, but the flows read them only on ticks of a ManualClock.
 * Each test therefore advances the clock by kReplyPollMs to make a flow act, and by kReplyPollMs *
 * kReplyPollLimit to reach its time limit. ScriptedPrompt collects the user messages as text.
 */
#include "engine/core/account_channel.h"
#include "engine/core/login_flow.h"
#include "engine/core/session_state.h"
#include "platform/password_vault.h"
#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kestrel {
namespace {

using test::FakeServer;

// Every key the client writes, as an installed inf.ini holds them.
constexpr const char* kIniTemplate = "[serverip]\nserverip0=\nserverip1=\nserverip2=\n"
                                     "serverip3=\nserverip4=\nserverip5=\n"
                                     "[loginname]\nloginname0=\nloginname1=\nloginname2=\n"
                                     "loginname3=\nloginname4=\nloginname5=\n"
                                     "[mywindow]\ntm=200\nface=blue\n";

// Room names and open flags are tab-separated lists. The login test reads "second" back as
// state.rooms.names[1] and the limit 100 as state.serverLimit.
CdbMsg Reply(int code, int grade = 0, int image = 0) {
    CdbMsg reply;
    reply.code = code;
    reply.grade = grade;
    reply.image = image;
    reply.roomNames = "lobby\tsecond";
    reply.roomOpen = "y\ty";
    reply.serverLimit = 100;
    return reply;
}

// Reads the whole file in binary so the ini text can be searched both for a key and for the
// password.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Members are built in declaration order, so state and clock exist before account is constructed
// from them. The vault, the remembered logins and the login flow need the ini path, so they are
// made in SetUp. They are destroyed before the objects they refer to.
class AccountFlowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SessionState state;
    test::ScriptedPrompt prompts;
    test::ManualClock clock;
    FakeServer<CdbMsg> server;
    AccountChannel account{state, clock};
    std::string iniPath;
    std::unique_ptr<PasswordVault> vault;
    std::unique_ptr<RememberedLogins> remembered;
    std::unique_ptr<LoginFlow> login;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        iniPath = dir.filePath("inf.ini").toStdString();
        std::ofstream(iniPath) << kIniTemplate;
        vault = std::make_unique<PasswordVault>(dir.filePath("login.key").toStdString());
        remembered = std::make_unique<RememberedLogins>(iniPath, *vault);
        login = std::make_unique<LoginFlow>(state, account, prompts, clock, *remembered);
        ASSERT_TRUE(server.Listen());
        // OffsetFor gives the offset that makes the account channel of server 0 land on the fake
        // server's port.
        state.portOffset = test::OffsetFor(Channel::Account, 0, server.port());
    }

    // The request is at the server.
    void SendLogin(const LoginFlow::Fields& fields) {
        // Only records after this count are searched, so a login already at the server from
        // earlier does not satisfy the wait.
        const std::size_t before = server.records.size();
        login->Ok(fields);
        // The end of an earlier session may still be on its way; wait for the login itself.
        ASSERT_TRUE(test::WaitUntil([&] {
            return std::any_of(server.records.begin() + before, server.records.end(),
                               [](const CdbMsg& r) { return r.code == account::kLogin; });
        }));
    }
    void Answer(const CdbMsg& reply) {
        // The spy exists before the reply is sent, so a signal that fires quickly cannot be
        // missed.
        QSignalSpy replies(&account, &AccountChannel::replyReceived);
        server.Send(reply);
        ASSERT_TRUE(replies.wait(test::kWaitMs));
    }
};

TEST_F(AccountFlowTest, LoginAcceptedBuildsTheFullNameAndRemembersSealed) {
    QSignalSpy accepted(login.get(), &LoginFlow::accepted);
    SendLogin({"ab", "secret", "127.0.0.1", true});
    EXPECT_EQ(server.records[0].code, account::kLogin);
    EXPECT_EQ(server.records[0].name, "ab");
    EXPECT_EQ(server.records[0].password, "secret");
    EXPECT_FALSE(login->OkEnabled());

    // With grade 3 and image 7 accepted, the full name, grade, rooms and limit are all taken from
    // the reply before any clock tick.
    Answer(Reply(account::kLoginAccepted, 3, 7));
    EXPECT_EQ(state.ownFullName, "0703001ab");
    EXPECT_EQ(state.grade, 3);
    EXPECT_EQ(state.rooms.names[1], "second");
    EXPECT_EQ(state.serverLimit, 100);
    // The account channel ends itself after the login reply.
    ASSERT_TRUE(server.WaitForPeerClosed());
    EXPECT_EQ(server.records.back().code, account::kEnd);
    EXPECT_FALSE(account.IsConnected());

    // accepted is emitted on the next poll tick. The server address is then stored in the ini as
    // plain text, while the password never appears there and comes back only through
    // RememberedLogins.
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    const std::string ini = ReadFile(iniPath);
    EXPECT_NE(ini.find("serverip0=127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(ini.find("secret"), std::string::npos);
    const auto choice = remembered->ForName("ab");
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->password, "secret");
    EXPECT_EQ(choice->server, "127.0.0.1");
    EXPECT_TRUE(choice->remember);
}

// In each pass, kReplyPollLimit ticks go by without a message and with OK still disabled. The next
// tick reports the failure once and enables OK, and a further minute of ticks adds nothing.
TEST_F(AccountFlowTest, UndecidedLoginFailsAfterTenSeconds) {
    // Grade 91 in an accepted reply is a refusal; a server that never answers is the same.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "grade 91" : "no reply");
        prompts.messages.clear();
        // Reset so that the grade 91 from the first pass cannot decide the second.
        state.grade = 0;
        QSignalSpy accepted(login.get(), &LoginFlow::accepted);
        SendLogin({"ab", "secret", "127.0.0.1", false});
        if (answered)
            Answer(Reply(account::kLoginAccepted, 91, 7));

        clock.Advance(kReplyPollMs * kReplyPollLimit);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_FALSE(login->OkEnabled());
        clock.Advance(kReplyPollMs);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"登录没成功，请检查 名称或密码!"});
        EXPECT_TRUE(login->OkEnabled());
        EXPECT_EQ(accepted.count(), 0);
        clock.Advance(60000);
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
}

// A name already logged in is reported on the next tick, and the nameInUse flag is cleared once
// reported. The connection stays open, so the second login goes over it and the server still
// counts one connection.
TEST_F(AccountFlowTest, NameInUseIsReportedAndTheConnectionReused) {
    SendLogin({"ab", "secret", "127.0.0.1", false});
    Answer(Reply(account::kNameLoggedIn));
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"用户名已经登录,请选其它名称登录!"});
    EXPECT_TRUE(login->OkEnabled());
    EXPECT_FALSE(account.flags().nameInUse);
    EXPECT_TRUE(account.IsConnected());

    SendLogin({"cd", "secret", "127.0.0.1", false});
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(server.records.back().name, "cd");
}

// An unreadable reply or a closed peer drops the connection. After both passes the server has seen
// two connections, so the third login opens a third. Its wait starts from zero, so kReplyPollLimit
// ticks pass without a second message.
TEST_F(AccountFlowTest, ABrokenConnectionFailsAtOnceAndTheNextTryConnectsAfresh) {
    for (const bool malformed : {true, false}) {
        SCOPED_TRACE(malformed ? "malformed reply" : "server closed");
        prompts.messages.clear();
        SendLogin({"ab", "secret", "127.0.0.1", false});
        if (malformed)
            server.SendBytes(test::Hex("FF FF FF FF FF FF 7F"));
        else
            server.ClosePeer();
        ASSERT_TRUE(test::WaitUntil([&] { return !account.IsConnected(); }));
        // No reply can come any more: the next tick reports it, not the ten-second limit.
        clock.Advance(kReplyPollMs);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"登录没成功，请检查 名称或密码!"});
        EXPECT_TRUE(login->OkEnabled());
        clock.Advance(60000);
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
    SendLogin({"ab", "secret", "127.0.0.1", false});
    EXPECT_EQ(server.connections, 3);
    // The new connection waits its full time again.
    clock.Advance(kReplyPollMs * kReplyPollLimit);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(AccountFlowTest, TheNextRequestGoesOutOnTheLastReply) {
    SendLogin({"ab", "secret", "127.0.0.1", false});
    CdbMsg reply = Reply(account::kNameLoggedIn);
    reply.name = "ab";
    reply.password = "secret";
    reply.company = "works";
    Answer(reply);
    // request() starts from the last reply. Only the code is set here, yet the reply's password,
    // company and room names go out with the request.
    account.request().code = account::kFetchProfile;
    account.Send();
    ASSERT_TRUE(server.WaitForRecords(2));
    const CdbMsg& sent = server.records[1];
    EXPECT_EQ(sent.code, account::kFetchProfile);
    EXPECT_EQ(sent.password, "secret");
    EXPECT_EQ(sent.company, "works");
    EXPECT_EQ(sent.roomNames, reply.roomNames);
}

// Each field is trimmed before it is checked. " a" trims to "a" and " p " to "p", and both are
// refused as empty, while "ab" and "pw" pass. The passing case sends and stores the trimmed
// values.
TEST_F(AccountFlowTest, FieldsAreTrimmedBeforeTheirChecks) {
    struct Case {
        const char* name;
        const char* password;
        const char* server;
        const char* message; // empty: the request goes out
    };
    const Case cases[] = {
        {"ab", "pw", "  ", "服务器IP地址不能为空!"}, {" a", "pw", "127.0.0.1", "名称不能为空!"},
        {"", "pw", "127.0.0.1", "名称不能为空!"},    {"ab", " p ", "127.0.0.1", "密码不能为空!"},
        {"  ab ", " pw ", " 127.0.0.1 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.password + "|" + c.server);
        prompts.messages.clear();
        const std::size_t before = server.records.size();
        login->Ok({c.name, c.password, c.server, false});
        if (*c.message) {
            EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(login->OkEnabled());
            // The refusals come before any connect, so this count stays 0 only as long as the
            // passing case comes last.
            EXPECT_EQ(server.connections, 0);
            continue;
        }
        ASSERT_TRUE(server.WaitForRecords(before + 1));
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(server.records.back().name, "ab");
        EXPECT_EQ(server.records.back().password, "pw");
        EXPECT_EQ(state.loginName, "ab");
        EXPECT_EQ(state.serverAddress, "127.0.0.1");
    }
}

TEST_F(AccountFlowTest, ACancelledProfileDialogLeavesNothingForTheNextOne) {
    // Opens a profile dialog, connects the channel directly and sends kFetchProfile. The flow is
    // returned so that it stays alive for the test.
    const auto openProfile = [&] {
        auto flow = std::make_unique<RegistrationFlow>(RegistrationFlow::Mode::Profile, state,
                                                       account, prompts, clock);
        flow->Open();
        const std::size_t before = server.records.size();
        QSignalSpy finished(&account, &AccountChannel::connectFinished);
        account.Connect("127.0.0.1", state.portOffset);
        EXPECT_TRUE(finished.wait(test::kWaitMs));
        EXPECT_TRUE(account.IsConnected());
        account.request().name = "ab";
        account.request().code = account::kFetchProfile;
        account.Send();
        EXPECT_TRUE(server.WaitForRecords(before + 1));
        return flow;
    };
    const auto profile = [](const std::string& company) {
        CdbMsg reply = Reply(account::kProfileFollows);
        reply.name = "ab";
        reply.company = company;
        return reply;
    };
    // The profile arrives, but the user cancels before the dialog's next tick reads it.
    auto first = openProfile();
    Answer(profile("old"));
    // Cancel ends the channel, so the server receives kEnd and sees the peer close.
    first->Cancel();
    ASSERT_TRUE(server.WaitForPeerClosed());
    EXPECT_EQ(server.records.back().code, account::kEnd);

    auto second = openProfile();
    std::vector<RegistrationFlow::Form> filled;
    QObject::connect(second.get(), &RegistrationFlow::formFilled,
                     [&](const RegistrationFlow::Form& form) { filled.push_back(form); });
    // A tick before any new reply must fill nothing, since the profile meant for the cancelled
    // dialog must not reach this one. The form is filled only after the new reply and the tick
    // that follows it.
    clock.Advance(kReplyPollMs);
    EXPECT_TRUE(filled.empty()) << "filled from the cancelled dialog's profile";
    Answer(profile("new"));
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].company, "new");
}

TEST_F(AccountFlowTest, UnreachableServerKeepsTheDialogUsable) {
    // A refused connect fails at once; an unanswered one when its time is up. Either way the
    // event loop runs meanwhile and OK is disabled only for the wait.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "refused" : "unanswered");
        prompts.messages.clear();
        // The connect to the silent port does not end by itself. The refused case uses an unused
        // port instead, where the connect fails without any clock time.
        test::UnansweredPort silent;
        ASSERT_NE(silent.port(), 0);
        state.portOffset =
            test::OffsetFor(Channel::Account, 0, answered ? test::UnusedPort() : silent.port());
        QSignalSpy connecting(&account, &AccountChannel::connectingChanged);
        login->Ok({"ab", "secret", "127.0.0.1", false});
        EXPECT_FALSE(login->OkEnabled());
        EXPECT_TRUE(account.IsConnecting());
        EXPECT_TRUE(prompts.messages.empty());
        if (!answered) {
            bool fired = false;
            // A real 10 ms timer firing shows that the event loop keeps running while the connect
            // waits, and that no message has appeared yet. Advancing the clock by
            // kConnectTimeoutMs then ends the attempt.
            QTimer::singleShot(10, [&] { fired = true; });
            ASSERT_TRUE(test::WaitUntil([&] { return fired; }));
            EXPECT_TRUE(prompts.messages.empty());
            clock.Advance(kConnectTimeoutMs);
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !prompts.messages.empty(); }));
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"没有上连接服务器"});
        EXPECT_TRUE(login->OkEnabled());
        EXPECT_FALSE(account.IsConnecting());
        // connectingChanged fires twice per attempt: once when the connect starts and once when it
        // ends.
        EXPECT_EQ(connecting.count(), 2);
        clock.Advance(60000);
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
}

class RegistrationTest : public AccountFlowTest {
protected:
    std::unique_ptr<RegistrationFlow> flow;

    void SetUp() override {
        AccountFlowTest::SetUp();
        // The registration form carries no server, so the address is set here before the flow
        // opens in Register mode.
        state.serverAddress = "127.0.0.1";
        flow = std::make_unique<RegistrationFlow>(RegistrationFlow::Mode::Register, state, account,
                                                  prompts, clock);
        flow->Open();
    }

    // Builds a form that passes the checks. male false is sent as the sex "女", and the age text
    // "33" as the number 33.
    static RegistrationFlow::Form Form(std::string name) {
        RegistrationFlow::Form form;
        form.name = std::move(name);
        form.password = "pw12";
        form.repeatedPassword = "pw12";
        form.age = "33";
        form.company = Gbk("单位甲");
        form.duty = Gbk("职务乙");
        form.mailbox = "a@b.c";
        form.male = false;
        form.image = 5;
        return form;
    }

    void Register(const RegistrationFlow::Form& form) {
        const std::size_t before = server.records.size();
        flow->Ok(form);
        ASSERT_TRUE(server.WaitForRecords(before + 1));
    }
};

TEST_F(RegistrationTest, RequestCarriesEveryFieldByMeaning) {
    QSignalSpy closed(flow.get(), &RegistrationFlow::closed);
    Register(Form("newuser"));
    const CdbMsg& sent = server.records.back();
    EXPECT_EQ(sent.code, account::kRegister);
    EXPECT_EQ(sent.name, "newuser");
    EXPECT_EQ(sent.password, "pw12");
    EXPECT_EQ(sent.company, Gbk("单位甲"));
    EXPECT_EQ(sent.duty, Gbk("职务乙"));
    EXPECT_EQ(sent.sex, Gbk("女"));
    EXPECT_EQ(sent.mailbox, "a@b.c");
    EXPECT_EQ(sent.age, 33);
    EXPECT_EQ(sent.image, 5);
    // A new registration goes out with grade 1, though the form holds no grade.
    EXPECT_EQ(sent.grade, 1);
    EXPECT_FALSE(flow->OkEnabled());

    // After the reply the channel ends itself. The success message shows on the next tick, the
    // dialog closes once, and the registered flag is cleared.
    Answer(Reply(account::kRegistered));
    ASSERT_TRUE(server.WaitForPeerClosed());
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"注册成功!"});
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(account.flags().registered);
}

TEST_F(RegistrationTest, TakenNameIsReportedOnceAndARetryIsJudgedAfresh) {
    Register(Form("taken"));
    Answer(Reply(account::kNameTaken));
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"用户名已经占用,请选其它名称.注册没成功!"});
    EXPECT_TRUE(flow->OkEnabled());

    // The retry reuses the open connection, and the tick before its reply brings no repeat of the
    // old refusal.
    Register(Form("free"));
    EXPECT_EQ(server.connections, 1);
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages.size(), 1u);
    Answer(Reply(account::kRegistered));
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages.back(), "注册成功!");
}

// The refusal arrives, but the dialog is cancelled before reading it. The next dialog must start
// without that refusal, so its first tick stays silent.
TEST_F(RegistrationTest, ACancelledRefusalIsNotReportedToTheNextRegistration) {
    Register(Form("taken"));
    Answer(Reply(account::kNameTaken));
    flow->Cancel(); // before the dialog's next tick read the refusal
    ASSERT_TRUE(server.WaitForPeerClosed());

    flow = std::make_unique<RegistrationFlow>(RegistrationFlow::Mode::Register, state, account,
                                              prompts, clock);
    flow->Open();
    Register(Form("free"));
    clock.Advance(kReplyPollMs);
    EXPECT_TRUE(prompts.messages.empty());
    Answer(Reply(account::kRegistered));
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"注册成功!"});
}

TEST_F(RegistrationTest, MismatchedPasswordsSendNothing) {
    RegistrationFlow::Form form = Form("newuser");
    form.repeatedPassword = "other";
    // The passwords are compared before any connect.
    flow->Ok(form);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"密码不一致!"});
    EXPECT_TRUE(flow->OkEnabled());
    EXPECT_EQ(server.connections, 0);
}

// When the server closes the connection, the next tick reports the failure. A registration keeps
// its dialog open, while a profile fetch reports a fetch error and closes the dialog.
TEST_F(RegistrationTest, AConnectionTheServerClosesFailsAtOnce) {
    const struct {
        RegistrationFlow::Mode mode;
        const char* message;
        bool closes;
    } cases[] = {
        {RegistrationFlow::Mode::Register, "注册没成功!", false},
        {RegistrationFlow::Mode::Profile, "在服务器上取资料时出错!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        prompts.messages.clear();
        flow = std::make_unique<RegistrationFlow>(c.mode, state, account, prompts, clock);
        QSignalSpy closed(flow.get(), &RegistrationFlow::closed);
        flow->Open();
        Register(Form("ab"));
        server.ClosePeer();
        ASSERT_TRUE(test::WaitUntil([&] { return !account.IsConnected(); }));
        clock.Advance(kReplyPollMs);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        clock.Advance(60000);
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
}

TEST_F(RegistrationTest, NoReplyFailsAfterTenSecondsWithTheDialogOpen) {
    QSignalSpy closed(flow.get(), &RegistrationFlow::closed);
    Register(Form("newuser"));
    // With no reply, kReplyPollLimit + 1 ticks bring the failure message. OK is enabled again and
    // the dialog stays open.
    clock.Advance(kReplyPollMs * (kReplyPollLimit + 1));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"注册没成功!"});
    EXPECT_TRUE(flow->OkEnabled());
    EXPECT_EQ(closed.count(), 0);
}

} // namespace
} // namespace kestrel
