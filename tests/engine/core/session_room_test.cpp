// The session with the real room logic behind it, against a scripted text server.
#include "engine/core/session.h"
#include "engine/core/session_state.h"
#include "engine/room/room.h"
#include "protocol/core/gbk.h"
#include "tests/support/session_fakes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Joins a real Room to the Session over a fake text server, so records from the server go through
// the room logic and show on its display.
class SessionRoomTest : public ::testing::Test {
protected:
    SessionState state;
    test::ScriptedPrompt prompts;
    test::RecordingHooks hooks;
    test::ManualClock clock;
    test::FakeServer<CMsg> server;
    // The session only keeps the reference until the room exists.
    Session session{state, prompts, room, hooks, hooks, clock};
    // Declared after the session, which takes it by reference before it is built; the room in turn
    // needs the built session.
    Room room{state, session, prompts, hooks, clock};

    // Logged in as "ab", in room 0 as a host, text channel open and the enter record sent.
    void Enter() {
        ASSERT_TRUE(server.Listen());
        // The offset is chosen so that room 0's text port is the port the fake server listens on.
        state.portOffset = test::OffsetFor(Channel::Text, 0, server.port());
        state.serverAddress = "127.0.0.1";
        state.loginName = "ab";
        state.grade = 3;
        state.ownFullName = "0703001ab";
        state.serverLimit = 100;
        // The room tables are set from one-entry strings, giving a single open room 0 named
        // "lobby" with limit 10 and no password.
        ParseRoomTable(state.rooms, "lobby", kRoomNamesKey);
        ParseRoomTable(state.rooms, "y", kRoomOpenKey);
        ParseRoomTable(state.rooms, "10", kRoomLimitsKey);
        ParseRoomTable(state.rooms, "n", kRoomPasswordsKey);
        ASSERT_TRUE(session.ChooseRoom(0, ""));
        ASSERT_TRUE(session.StartSession());
        // Advancing by the delay starts the text connection. Waiting for one record confirms that
        // the enter record reached the server.
        clock.Advance(kTextChannelDelayMs);
        ASSERT_TRUE(server.WaitForRecords(1));
    }
};

// Sending the client's own enter record back is the echo that sets enterConfirmed. Only after that
// does Shutdown send the leave record: type "-2", with the fake clock's time as text.
TEST_F(SessionRoomTest, EchoedEnterRecordLetsTheLeaveRecordGoOut) {
    Enter();
    server.Send(server.records[0]);
    ASSERT_TRUE(test::WaitUntil([&] { return state.enterConfirmed; }));
    EXPECT_NE(room.display().PlainText().find(Gbk("风尘仆仆地推门而入")), std::string::npos);

    session.Shutdown();
    ASSERT_TRUE(server.WaitForPeerClosed());
    ASSERT_EQ(server.records.size(), 2u);
    EXPECT_EQ(server.records[1].type, "-2");
    EXPECT_EQ(server.records[1].text, "12:34:56");
}

TEST_F(SessionRoomTest, ConnectionEndingWithoutNoticeTearsTheChannelDown) {
    struct Case {
        const char* name;
        bool nameInUse; // the server refuses a name that is already in a room
    };
    // Two ways the connection can end without a leave record: the server's refusal record (type
    // "-5", m_bClose set, from the own name), or a plain close. Either way the channel is torn
    // down, and the enter record is the only record the server got.
    for (const Case& c : {Case{"name in use", true}, Case{"connection dropped", false}}) {
        SCOPED_TRACE(c.name);
        Enter();
        if (c.nameInUse) {
            CMsg refusal;
            refusal.type = "-5";
            refusal.m_bClose = 1;
            refusal.from = state.ownFullName;
            server.Send(refusal);
        } else {
            server.ClosePeer();
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !session.TextChannelOpen(); }));
        ASSERT_TRUE(server.WaitForPeerClosed());
        if (c.nameInUse) {
            EXPECT_NE(room.display().PlainText().find(Gbk("已经有人使用这个名称")),
                      std::string::npos);
        }
        session.Shutdown();
        EXPECT_EQ(server.records.size(), 1u);

        // Session, room and server are all reset, so the next row starts on a new connection with
        // no records.
        session.ResetSession();
        room.ResetSession();
        server.Stop();
        server.records.clear();
    }
}

} // namespace
} // namespace kestrel
