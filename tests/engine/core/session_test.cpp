/*
 * Tests the Session against two fake servers, one on the account channel and one on the room text
 * channel, with a manual clock driving its timers. The fixture builds up state in steps: both
 * ports listening at one offset, then logged in with LoginReply's room tables, then in room 0 with
 * the text channel open. The tests cover room choice by level, password and counts, the delayed
 * text channel and its connect timeout, the order of shutdown steps, fetching and storing the
 * profile over the account channel, and what ResetSession clears.
 */
#include "engine/core/session.h"
#include "engine/core/session_state.h"
#include "platform/password_vault.h"
#include "protocol/core/gbk.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::FakeServer;

// Rooms: 0 "lobby" (host level, no password), 1 "vip" (full, password), 2 closed,
// 3 "(x)room" with a "(" in its name.
CdbMsg LoginReply() {
    // The tab-separated fields run side by side, one column per room. Room 1's count equals its
    // limit, which makes it the full room.
    CdbMsg reply;
    reply.code = account::kLoginAccepted;
    reply.image = 7;
    reply.grade = 3;
    reply.roomNames = "lobby\tvip\tclosed\t(x)room";
    reply.roomOpen = "y\ty\tn\ty";
    reply.roomLevels = "30\t0\t0\t0";
    reply.roomLimits = "10\t10\t10\t10";
    reply.roomCounts = "1\t10\t0\t0";
    reply.roomPasswords = "n\tsecret\tn\tn";
    reply.serverLimit = 100;
    return reply;
}

class SessionTest : public ::testing::Test {
protected:
    SessionState state;
    test::ScriptedPrompt prompts;
    test::RecordingListener listener;
    test::RecordingHooks hooks;
    test::ManualClock clock;
    FakeServer<CdbMsg> accountServer;
    FakeServer<CMsg> textServer;
    Session session{state, prompts, listener, hooks, hooks, clock};

    // Both servers on ports with one offset: the text port of `room` and the account port.
    void ListenFor(int room) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            ASSERT_TRUE(textServer.Listen());
            const int offset = test::OffsetFor(Channel::Text, room, textServer.port());
            // The account port is worked out for room 0, whatever room the text port was picked
            // for.
            if (accountServer.Listen(PortFor(Channel::Account, 0, offset))) {
                state.portOffset = offset;
                return;
            }
            textServer.Stop();
        }
        FAIL() << "no pair of free ports";
    }

    // What a successful login leaves behind.
    void LoggedIn() {
        // Resetting first lets repeated calls in a table loop each start from an empty visit
        // before the login fields are filled.
        session.ResetSession();
        state.loginName = "ab";
        state.serverAddress = "127.0.0.1";
        state.grade = 3;
        state.ownFullName = "0703001ab";
        FillRoomTables(state.rooms, LoginReply());
        state.serverLimit = 100;
    }

    // Logged in, in room 0 with the text channel open and the own enter record echoed.
    void InRoom() {
        ListenFor(0);
        LoggedIn();
        ASSERT_TRUE(session.ChooseRoom(0, ""));
        ASSERT_TRUE(session.StartSession());
        clock.Advance(kTextChannelDelayMs);
        ASSERT_TRUE(textServer.WaitForRecords(1));
        // Set by hand in place of an echo from the server, so that Shutdown sends the leave
        // record.
        state.enterConfirmed = true;
    }

    // The spy waits until the account channel has taken in the reply. Callers then advance the
    // clock by kReplyPollMs so the waiting flow picks it up.
    void AnswerAccount(const CdbMsg& reply) {
        QSignalSpy replies(&session.account(), &AccountChannel::replyReceived);
        accountServer.Send(reply);
        ASSERT_TRUE(replies.wait(test::kWaitMs));
    }
};

// A full login: LoginFlow sends the credentials and reads the reply on the next poll, then room 0
// is chosen and the session started. StartSession connects video at once, but the text channel
// only after kTextChannelDelayMs, and the session is busy while that connection runs. The room
// choice appends the host suffix to the own name, and the enter record appends it once more. The
// rate timer ticks once per kRateWindowMs.
TEST_F(SessionTest, LoginRoomChoiceAndTheDelayedTextChannel) {
    ListenFor(0);
    session.ResetSession();
    QTemporaryDir dir;
    PasswordVault vault(dir.filePath("login.key").toStdString());
    RememberedLogins remembered(dir.filePath("inf.ini").toStdString(), vault);
    LoginFlow login(state, session.account(), prompts, clock, remembered);
    QSignalSpy accepted(&login, &LoginFlow::accepted);
    login.Ok({"ab", "secret", "127.0.0.1", false});
    ASSERT_TRUE(accountServer.WaitForRecords(1));
    AnswerAccount(LoginReply());
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(accepted.count(), 1);

    ASSERT_TRUE(session.ChooseRoom(0, ""));
    EXPECT_EQ(state.ownFullName, "0703001ab" + Gbk("(主持)"));

    QSignalSpy opened(&session, &Session::textChannelOpened);
    ASSERT_TRUE(session.StartSession());
    EXPECT_EQ(hooks.calls, std::vector<std::string>{
                               "ConnectVideo 127.0.0.1 " +
                               std::to_string(PortFor(Channel::Video, 0, state.portOffset))});
    // One millisecond short of the delay, nothing has started. The last millisecond makes the
    // session busy until textChannelOpened is emitted.
    clock.Advance(kTextChannelDelayMs - 1);
    EXPECT_FALSE(session.TextChannelOpen());
    EXPECT_FALSE(session.Busy());
    clock.Advance(1);
    EXPECT_TRUE(session.Busy());
    ASSERT_TRUE(opened.wait(test::kWaitMs));
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    EXPECT_FALSE(session.Busy());
    ASSERT_TRUE(textServer.WaitForRecords(1));
    EXPECT_EQ(textServer.records[0].type, "-1");
    // The suffix appears twice: once from the room choice and once more added for the enter
    // record.
    EXPECT_EQ(textServer.records[0].from, "0703001ab" + Gbk("(主持)(主持)"));

    clock.Advance(2 * kRateWindowMs);
    EXPECT_EQ(listener.rateTicks, 2);
}

// The text port never answers, so the connect stays pending. Busy turns true, the event loop keeps
// running, and nothing opens until the manual clock passes kConnectTimeoutMs. Then the retry
// question is asked, the scripted "no" ends the attempt, opened reports false, and busy turns
// false again.
TEST_F(SessionTest, RoomEntryWaitsForAnUnansweredTextPortWithoutBlocking) {
    test::UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    LoggedIn();
    state.portOffset = test::OffsetFor(Channel::Text, 0, silent.port());
    ASSERT_TRUE(session.ChooseRoom(0, ""));
    QSignalSpy busy(&session, &Session::busyChanged);
    QSignalSpy opened(&session, &Session::textChannelOpened);
    // A single scripted answer, false, declines the retry.
    prompts.answers = {false};

    ASSERT_TRUE(session.StartSession());
    clock.Advance(kTextChannelDelayMs);
    ASSERT_EQ(busy.count(), 1);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    bool fired = false;
    // A real Qt timer firing during the wait shows that the pending connect did not block the
    // event loop.
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return fired; }, test::kWaitMs));
    EXPECT_TRUE(opened.isEmpty());

    clock.Advance(kConnectTimeoutMs);
    EXPECT_EQ(prompts.questions, std::vector<std::string>{"文字SOCKET没Connect成功"});
    ASSERT_EQ(opened.count(), 1);
    EXPECT_FALSE(opened.at(0).at(0).toBool());
    ASSERT_EQ(busy.count(), 2);
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    EXPECT_FALSE(session.TextChannelOpen());
}

// With serverLimit set to room 3's count, which is 0, ChooseRoom refuses even room 3, which has
// space. It shows the server-full message and leaves roomIndex at -1.
TEST_F(SessionTest, AFullServerRefusesEveryRoom) {
    LoggedIn();
    state.serverLimit = state.rooms.counts[3];
    EXPECT_FALSE(session.ChooseRoom(3, ""));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"已经达到最多在线人数，请稍后再试。"});
    EXPECT_EQ(state.roomIndex, -1);
}

// Each row replaces the levels column before choosing a room. The rows show the room's level entry
// deciding the rights: 30 gives a host who still needs the password, and 80 a manager who gets
// into a full room without one. 90 in every column gives a system user whose own level becomes 100
// while entryLevel keeps that room's 95. A closed room fails with no message.
TEST_F(SessionTest, RoomChoiceFollowsTheEntryRules) {
    struct Case {
        const char* name;
        std::string levels;
        int room;
        const char* password;
        const char* message; // empty when the room is entered
        int level;
        int entryLevel; // what command headers carry: the room table's level
        const char* suffix;
    };
    const Case cases[] = {
        {"closed room: nothing happens", "30\t0\t0\t0", 2, "", "", -1, -1, ""},
        {"full room for an ordinary user", "30\t0\t0\t0", 1, "secret", "此房间人满", -1, -1, ""},
        {"host without the password", "30\t30\t0\t0", 1, "", "密码不正确", -1, -1, ""},
        {"host with the password", "30\t30\t0\t0", 1, "secret", "", 30, 30, "(主持)"},
        {"manager needs neither space nor password", "30\t80\t0\t0", 1, "", "", 80, 80, "(管理)"},
        {"level 90 everywhere is a system user", "90\t90\t90\t95\t90\t90\t90\t90\t90\t90", 3, "",
         "", 100, 95, "(系统)"},
        {"ordinary user in a room without a password", "30\t0\t0\t0", 3, "", "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggedIn();
        // The name starts with a host suffix, so the check at the end shows whether a new suffix
        // replaced it.
        state.ownFullName = "0703001ab" + Gbk("(主持)");
        ParseRoomTable(state.rooms, c.levels, kRoomLevelsKey);
        prompts.messages.clear();

        const bool entered = session.ChooseRoom(c.room, c.password);

        // In the table, a level of -1 marks the rows where entry is refused.
        EXPECT_EQ(entered, c.level >= 0);
        if (*c.message) {
            EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
        if (!entered) {
            EXPECT_EQ(state.roomIndex, -1);
            continue;
        }
        EXPECT_EQ(state.roomIndex, c.room);
        EXPECT_EQ(state.roomName, state.rooms.names[c.room]);
        EXPECT_EQ(state.ownLevel, c.level);
        EXPECT_EQ(state.entryLevel, c.entryLevel);
        EXPECT_EQ(state.levelSuffixText, Gbk(c.suffix));
        // A new suffix replaces the old one; without one the name is left as it is.
        EXPECT_EQ(state.ownFullName, "0703001ab" + Gbk(*c.suffix ? c.suffix : "(主持)"));
    }
}

// StartSession fails before any room is chosen. After a choice, grade 0 still lets it succeed and
// start the rate timer, but the text server never gets a connection.
TEST_F(SessionTest, NoTextChannelWithoutALogin) {
    ListenFor(0);
    LoggedIn();
    state.portOffset = test::OffsetFor(Channel::Text, 0, textServer.port());
    ASSERT_FALSE(session.StartSession());
    ASSERT_TRUE(session.ChooseRoom(0, ""));
    state.grade = 0;
    ASSERT_TRUE(session.StartSession());
    clock.Advance(kRateWindowMs);
    EXPECT_FALSE(session.TextChannelOpen());
    EXPECT_EQ(textServer.connections, 0);
    EXPECT_EQ(listener.rateTicks, 1);
}

// Shutdown is watched through the hooks. Each hook call records whether the text and account
// channels are still open at that moment. The first three steps run with both channels up, the
// text channel is gone by ForgetWorkers, and the account channel by CloseMediaChannels. Afterwards
// the text server has a leave record, the account server's last record is kEnd, and the rate timer
// has stopped.
TEST_F(SessionTest, ShutdownRunsInOrderAndEndsEveryChannel) {
    InRoom();
    // Requesting a profile opens the account connection, which gives Shutdown an account channel
    // to close. Keeping the returned flow keeps the request alive.
    auto profile = session.RequestProfile();
    ASSERT_TRUE(accountServer.WaitForRecords(1));
    ASSERT_TRUE(session.account().IsConnected());

    std::vector<std::string> seen;
    hooks.calls.clear();
    hooks.onCall = [&](const std::string& call) {
        seen.push_back(call + (session.TextChannelOpen() ? " text" : "") +
                       (session.account().IsConnected() ? " account" : ""));
    };
    session.Shutdown();

    EXPECT_EQ(seen,
              (std::vector<std::string>{"StopMedia text account", "ReleaseBoardRight text account",
                                        "CloseBoardWindow text account", "ForgetWorkers account",
                                        "CloseMediaChannels", "ReleaseBoardPictures"}));
    ASSERT_TRUE(textServer.WaitForPeerClosed());
    ASSERT_EQ(textServer.records.size(), 2u);
    EXPECT_EQ(textServer.records[1].type, "-2");
    ASSERT_TRUE(accountServer.WaitForPeerClosed());
    EXPECT_EQ(accountServer.records.back().code, account::kEnd);
    clock.Advance(10 * kRateWindowMs);
    EXPECT_EQ(listener.rateTicks, 0);
}

// EndSession reports its reason through sessionEnded and closes the text connection. Unlike
// Shutdown, it sends no leave record, even though the echo was marked as seen.
TEST_F(SessionTest, EndSessionClosesWithoutALeaveRecord) {
    InRoom();
    QSignalSpy ended(&session, &Session::sessionEnded);

    session.EndSession(SessionEnd::Expelled);

    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).value<SessionEnd>(), SessionEnd::Expelled);
    ASSERT_TRUE(textServer.WaitForPeerClosed());
    EXPECT_EQ(textServer.records.size(), 1u);
    EXPECT_FALSE(session.TextChannelOpen());
}

// With nobody logged in, the request is refused with a message and returns null. In a room, it
// sends kFetchProfile for the login name and disables the profile button until the flow ends. The
// reply fills the form with both password fields empty and the name locked. Saving with empty
// passwords sends an empty password, and kProfileStored closes the flow and enables the button
// again.
TEST_F(SessionTest, ProfileIsFetchedShownAndStored) {
    EXPECT_EQ(session.RequestProfile(), nullptr);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"你还无权修改个人资料!"});
    prompts.messages.clear();

    ListenFor(0);
    LoggedIn();
    ASSERT_TRUE(session.ChooseRoom(0, ""));
    auto flow = session.RequestProfile();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(accountServer.WaitForRecords(1));
    EXPECT_EQ(accountServer.records[0].code, account::kFetchProfile);
    EXPECT_EQ(accountServer.records[0].name, "ab");
    EXPECT_FALSE(session.ProfileButtonEnabled());
    flow->Open();
    EXPECT_FALSE(flow->OkEnabled());

    std::vector<RegistrationFlow::Form> filled;
    QObject::connect(flow.get(), &RegistrationFlow::formFilled,
                     [&](const RegistrationFlow::Form& form) { filled.push_back(form); });
    // As the server sends it: every field but the password, which it keeps only as a hash.
    CdbMsg profile;
    profile.code = account::kProfileFollows;
    profile.name = "ab";
    profile.sex = Gbk("女");
    profile.company = Gbk("单位甲");
    profile.duty = Gbk("职务乙");
    profile.age = 41;
    profile.image = 9;
    AnswerAccount(profile);
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].name, "ab");
    EXPECT_EQ(filled[0].password, "");
    EXPECT_EQ(filled[0].repeatedPassword, "");
    // The sex field carries the female label, so male reads false.
    EXPECT_FALSE(filled[0].male);
    EXPECT_EQ(filled[0].company, Gbk("单位甲"));
    EXPECT_EQ(filled[0].duty, Gbk("职务乙"));
    // The numeric age reaches the form as text.
    EXPECT_EQ(filled[0].age, "41");
    EXPECT_EQ(filled[0].image, 9);
    EXPECT_FALSE(flow->NameEnabled());
    EXPECT_TRUE(flow->OkEnabled());

    // Password fields left empty: the request carries no password, so the server keeps it.
    RegistrationFlow::Form changed = filled[0];
    changed.mailbox = "new@mail";
    flow->Ok(changed);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_TRUE(accountServer.WaitForRecords(2));
    EXPECT_EQ(accountServer.records[1].code, account::kStoreProfile);
    EXPECT_EQ(accountServer.records[1].name, "ab");
    EXPECT_EQ(accountServer.records[1].password, "");
    EXPECT_EQ(accountServer.records[1].mailbox, "new@mail");
    QSignalSpy closed(flow.get(), &RegistrationFlow::closed);
    AnswerAccount([] {
        CdbMsg stored;
        stored.code = account::kProfileStored;
        return stored;
    }());
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"资料更改成功!"});
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(session.ProfileButtonEnabled());
}

// With no reply, after kReplyPollLimit + 1 polls the flow gives up with the fetch-error message,
// closes, and enables the profile button again.
TEST_F(SessionTest, ProfileThatNeverArrivesGivesTheButtonBack) {
    ListenFor(0);
    LoggedIn();
    auto flow = session.RequestProfile();
    ASSERT_NE(flow, nullptr);
    flow->Open();
    QSignalSpy closed(flow.get(), &RegistrationFlow::closed);
    clock.Advance(kReplyPollMs * (kReplyPollLimit + 1));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"在服务器上取资料时出错!"});
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(session.ProfileButtonEnabled());
}

// ResetSession closes the text channel, clears the room index, grade and own name, and stops the
// rate timer. It keeps portOffset, which ListenFor picked to match the fake servers.
TEST_F(SessionTest, ResetForgetsTheVisitButKeepsThePortOffset) {
    ListenFor(0);
    LoggedIn();
    ASSERT_TRUE(session.ChooseRoom(0, ""));
    ASSERT_TRUE(session.StartSession());
    clock.Advance(kTextChannelDelayMs);
    ASSERT_TRUE(textServer.WaitForRecords(1));
    ASSERT_TRUE(session.TextChannelOpen());
    const int offset = state.portOffset;

    session.ResetSession();

    EXPECT_FALSE(session.TextChannelOpen());
    EXPECT_EQ(state.roomIndex, -1);
    EXPECT_EQ(state.grade, 0);
    EXPECT_TRUE(state.ownFullName.empty());
    EXPECT_EQ(state.portOffset, offset);
    clock.Advance(kRateWindowMs);
    EXPECT_EQ(listener.rateTicks, 0);
}

} // namespace
} // namespace kestrel
