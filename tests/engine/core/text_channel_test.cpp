/*
 * Tests TextChannel on its own against a fake text server, with the room index fixed at kRoom and
 * a manual clock driving the connect timeout. Open connects and waits both for connectFinished and
 * for the enter record at the server. Reopen swaps in a fresh state and listener, so each table
 * row starts a new visit on a new connection. The tests check the enter, command and leave records
 * field by field or byte by byte, the retry question after a failed connect, how received bytes
 * are cut into records across segments, and that a receive error or a TearDown during dispatch
 * stops both reading and writing.
 */
#include "engine/core/session_state.h"
#include "engine/core/text_channel.h"
#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::FakeServer;
using test::Hex;
using test::Short;

// The room used throughout; the text and audio ports are both worked out for it.
constexpr int kRoom = 3;
const std::string kFullName = "0703001ab";

// A chat record from another user to everyone, used wherever only its text matters.
CMsg ChatLine(std::string text) {
    CMsg record;
    record.type = "0";
    record.from = "0102001cd";
    record.to = Gbk("所有人");
    record.text = std::move(text);
    return record;
}

// Copies the whole header area, padding included, so it can be compared as a string.
std::string HeaderText(const CMsg& record) {
    return std::string(record.header.data(), record.header.size());
}

class TextChannelTest : public ::testing::Test {
protected:
    SessionState state;
    test::ScriptedPrompt prompts;
    test::RecordingListener listener;
    test::RecordingHooks hooks;
    test::ManualClock clock;
    FakeServer<CMsg> server;
    TextChannel channel{state, prompts, listener, hooks, hooks, clock};
    int offset = 0;

    void SetUp() override {
        state.roomIndex = kRoom;
        ASSERT_TRUE(server.Listen());
        offset = test::OffsetFor(Channel::Text, kRoom, server.port());
    }

    // Connected, with the enter record already at the server.
    void Open(const std::string& fullName = kFullName) {
        // Counting the records already at the server lets a second Open on the same server wait
        // for one more.
        const std::size_t before = server.records.size();
        QSignalSpy finished(&channel, &TextChannel::connectFinished);
        channel.Connect(fullName, "127.0.0.1", offset);
        ASSERT_TRUE(finished.wait(test::kWaitMs));
        ASSERT_TRUE(finished.at(0).at(0).toBool());
        ASSERT_TRUE(server.WaitForRecords(before + 1));
    }

    // A fresh visit on a new connection, for table rows that each end the last one.
    void Reopen() {
        SessionState fresh;
        fresh.roomIndex = kRoom;
        // Assigning a fresh state drops whatever the last row left behind, such as enterConfirmed,
        // and keeps the room index.
        state = fresh;
        // This also drops any onRecord callback a previous row set, so it cannot fire for this
        // row.
        listener = test::RecordingListener();
        Open();
    }

    // Starts connecting to `port` and waits for the outcome.
    bool ConnectTo(int port) {
        QSignalSpy finished(&channel, &TextChannel::connectFinished);
        channel.Connect(kFullName, "127.0.0.1", test::OffsetFor(Channel::Text, kRoom, port));
        EXPECT_TRUE(finished.wait(test::kWaitMs));
        // An empty spy after the wait counts as a failed connect.
        return !finished.isEmpty() && finished.at(0).at(0).toBool();
    }

    // Finds the channel's socket among its children; findChild gives null when there is none.
    QTcpSocket* ClientSocket() { return channel.findChild<QTcpSocket*>(); }
};

// The enter record's bytes, in order: length byte 0x1E (30) and 30 '*', type "-1", four zero
// bytes, the login time, "FALSE", the own name with the suffix added again, a fixed byte string,
// the colour "0,136,255", and two zero bytes, with each string length-prefixed by Short. The time
// and server address are kept in state, the own name stays as it was passed, and audio is
// connected for the same room and offset.
TEST_F(TextChannelTest, EnterRecordCarriesTheSuffixTwiceAndTheLoginTime) {
    state.levelSuffixText = Gbk("(主持)");
    clock.timeText = "09:05:07";
    Open(kFullName + Gbk("(主持)"));

    const std::string expected =
        Hex("1E") + std::string(30, '*') + Short("-1") + Hex("00 00 00 00") + Short("09:05:07") +
        Short("FALSE") + Short(kFullName + Gbk("(主持)(主持)")) + Short(Hex("CB F9 D3 D0 C8 CB")) +
        Short("0,136,255") + Hex("00 00");
    EXPECT_EQ(server.bytes, expected);
    EXPECT_EQ(state.loginTime, "09:05:07");
    EXPECT_EQ(state.serverAddress, "127.0.0.1");
    EXPECT_EQ(state.ownFullName, kFullName + Gbk("(主持)"));
    const int audioPort = PortFor(Channel::Audio, kRoom, offset);
    EXPECT_EQ(hooks.calls,
              std::vector<std::string>{"ConnectAudio 127.0.0.1 " + std::to_string(audioPort)});
}

// Against a port with nothing listening, each "yes" retries at once and the fourth answer, "no",
// ends it. No socket child is left and no hook was called, so no audio connection was made.
TEST_F(TextChannelTest, RetryQuestionUntilNoLeavesNothingBehind) {
    const int closedPort = test::UnusedPort();
    prompts.answers = {true, true, true, false};

    EXPECT_FALSE(ConnectTo(closedPort));

    EXPECT_EQ(prompts.questions, std::vector<std::string>(4, "文字SOCKET没Connect成功"));
    EXPECT_FALSE(channel.IsConnecting());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(ClientSocket(), nullptr);
    EXPECT_TRUE(hooks.calls.empty());
}

// The server starts listening from inside the second question, so the retry after that "yes"
// connects and sends the enter record on the only connection.
TEST_F(TextChannelTest, RetryReachesAServerThatCameUpMeanwhile) {
    const int latePort = test::UnusedPort();
    FakeServer<CMsg> late;
    prompts.answers = {true, true};
    prompts.onQuestion = [&](int number) {
        // number counts questions from 1: with two answers only, a value from 0 would never reach
        // 2, and the connect would fail.
        if (number == 2) {
            ASSERT_TRUE(late.Listen(latePort));
        }
    };

    ASSERT_TRUE(ConnectTo(latePort));

    EXPECT_EQ(prompts.questions.size(), 2u);
    ASSERT_TRUE(late.WaitForRecords(1));
    EXPECT_EQ(late.records[0].type, "-1");
    EXPECT_EQ(late.connections, 1);
}

// A connect to a port that never answers stays pending while the event loop keeps running, as the
// real 10 ms timer shows, until the manual clock reaches kConnectTimeoutMs. Each retry gets the
// full time again. connectingChanged turns true for each attempt and false while the question is
// open, so two attempts give true, false, true, false.
TEST_F(TextChannelTest, AnUnansweredConnectLeavesTheEventLoopRunningUntilItTimesOut) {
    test::UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    QSignalSpy finished(&channel, &TextChannel::connectFinished);
    QSignalSpy connecting(&channel, &TextChannel::connectingChanged);
    prompts.answers = {true, false};

    channel.Connect(kFullName, "127.0.0.1", test::OffsetFor(Channel::Text, kRoom, silent.port()));
    EXPECT_TRUE(channel.IsConnecting());
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return fired; }, test::kWaitMs));
    EXPECT_TRUE(channel.IsConnecting());
    EXPECT_TRUE(prompts.questions.empty());

    // Each attempt gets the full time before the user is asked.
    clock.Advance(kConnectTimeoutMs - 1);
    EXPECT_TRUE(prompts.questions.empty());
    clock.Advance(1);
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(channel.IsConnecting()) << "Yes tries again";
    clock.Advance(kConnectTimeoutMs);
    EXPECT_EQ(prompts.questions, std::vector<std::string>(2, "文字SOCKET没Connect成功"));
    EXPECT_FALSE(channel.IsConnecting());
    EXPECT_FALSE(channel.IsOpen());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // Busy while an attempt runs, not while the question is open.
    QList<bool> states;
    for (const QList<QVariant>& change : connecting)
        states << change.at(0).toBool();
    EXPECT_EQ(states, (QList<bool>{true, false, true, false}));
    EXPECT_TRUE(hooks.calls.empty());
}

// Closing from inside the question ends the attempts even though the answer was yes, and
// connectFinished is never emitted.
TEST_F(TextChannelTest, CloseDuringTheRetryQuestionStopsTheAttempts) {
    const int closedPort = test::UnusedPort();
    QSignalSpy finished(&channel, &TextChannel::connectFinished);
    prompts.answers = {true};
    prompts.onQuestion = [&](int) { channel.Close(); };

    channel.Connect(kFullName, "127.0.0.1", test::OffsetFor(Channel::Text, kRoom, closedPort));
    ASSERT_TRUE(test::WaitUntil([&] { return !prompts.questions.empty(); }, test::kWaitMs));
    // Lets any queued retry run, so the checks below would see it if one had started.
    QCoreApplication::processEvents();

    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_FALSE(channel.IsConnecting());
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(TextChannelTest, CommandHeaderCarriesTheEntryLevel) {
    struct Case {
        int entryLevel;
        std::string digits;
    };
    for (const Case& c : {Case{45, "45"}, Case{5, "05"}, Case{100, "00"}}) {
        SCOPED_TRACE(c.entryLevel);
        state.entryLevel = c.entryLevel;
        state.ownLevel = 99; // a later change of the own level does not reach the header
        // Only the first row opens the channel; later rows reuse the connection.
        if (!channel.IsOpen())
            Open(kFullName + Gbk("(主持)"));
        const std::size_t before = server.records.size();
        CMsg record;
        record.to = "reason";
        channel.SendCommand(record, '1');
        ASSERT_TRUE(server.WaitForRecords(before + 1));
        const CMsg& sent = server.records.back();
        // The header is "0703001ab" with its fifth and sixth bytes replaced by the entry level's
        // last two digits, padded with '*' to 30 bytes. For 45 it becomes "0703451ab", 5 gives
        // "05", and 100 gives "00".
        EXPECT_EQ(HeaderText(sent), "0703" + c.digits + "1ab" + std::string(21, '*'));
        EXPECT_EQ(sent.to, "reason");
    }
}

// A three-byte name makes SendCommand send nothing. records[0] is the enter record, so the chat
// marker in records[1] shows that no command went out in between.
TEST_F(TextChannelTest, NoCommandFromANameShorterThanFourBytes) {
    Open("070");
    channel.SendCommand(CMsg(), '1');
    channel.SendRecord(ChatLine("marker"));
    ASSERT_TRUE(server.WaitForRecords(2));
    EXPECT_EQ(server.records[1].text, "marker");
}

// Two records sent in one write are both dispatched, in the order they were sent.
TEST_F(TextChannelTest, TwoRecordsInOneSegmentAreBothDispatchedInOrder) {
    Open();
    server.SendBytes(EncodeRecord(ChatLine("one")) + EncodeRecord(ChatLine("two")));
    ASSERT_TRUE(test::WaitUntil([&] { return listener.records.size() == 2; }));
    EXPECT_EQ(listener.records[0].text, "one");
    EXPECT_EQ(listener.records[1].text, "two");
}

// A TearDown from the listener during the first record stops reading. The second record in the
// same buffer is never dispatched, the server sees the close, and no receive failure is reported.
TEST_F(TextChannelTest, TearDownInsideDispatchStopsReading) {
    Open();
    listener.onRecord = [&](const CMsg&) { channel.TearDown(); };
    server.SendBytes(EncodeRecord(ChatLine("one")) + EncodeRecord(ChatLine("two")));
    ASSERT_TRUE(server.WaitForPeerClosed());
    ASSERT_EQ(listener.records.size(), 1u);
    EXPECT_EQ(listener.records[0].text, "one");
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(listener.receiveFailures, 0);
}

// A modal prompt opened for a record (the '9' or warning box) runs the event loop while the
// connection goes; the channel stays as it is until that record's dispatch returns.
TEST_F(TextChannelTest, ConnectionLossDuringAPromptIsHandledAfterThePrompt) {
    struct Case {
        const char* name;
        bool tearDownAfterPrompt; // what the room logic does for the server's stop command
        int failures;
    };
    // In row one, the loss is reported only after the prompt's dispatch returns, and after the
    // second record. In row two, the prompt tears the channel down, so the loss is never reported.
    for (const Case& c :
         {Case{"box only", false, 1}, Case{"box, then the session ends", true, 0}}) {
        SCOPED_TRACE(c.name);
        Reopen();
        QTcpSocket* socket = ClientSocket();
        bool openDuringPrompt = false;
        int failuresDuringPrompt = -1;
        int failuresAtSecondRecord = -1;
        // The "box" record stands in for the prompt: it waits inside dispatch until the socket has
        // seen the close.
        listener.onRecord = [&](const CMsg& record) {
            if (record.text != "box") {
                // Saved so the test can show the second record came before any failure report.
                failuresAtSecondRecord = listener.receiveFailures;
                return;
            }
            // The box is open until the loss has reached the client.
            EXPECT_TRUE(test::WaitUntil(
                [&] { return socket->state() == QAbstractSocket::UnconnectedState; },
                test::kWaitMs));
            openDuringPrompt = channel.IsOpen();
            failuresDuringPrompt = listener.receiveFailures;
            if (c.tearDownAfterPrompt)
                channel.TearDown();
        };
        server.SendBytes(EncodeRecord(ChatLine("box")) + EncodeRecord(ChatLine("after")));
        server.ClosePeer();

        ASSERT_TRUE(test::WaitUntil(
            [&] { return listener.receiveFailures == c.failures && !listener.records.empty(); },
            test::kWaitMs));
        // Drains the remaining events, so a late failure report would show up in the count.
        QCoreApplication::processEvents();
        EXPECT_TRUE(openDuringPrompt);
        EXPECT_EQ(failuresDuringPrompt, 0);
        EXPECT_EQ(listener.receiveFailures, c.failures);
        if (c.tearDownAfterPrompt) {
            EXPECT_EQ(listener.records.size(), 1u) << "nothing is read after the tear-down";
        } else {
            ASSERT_EQ(listener.records.size(), 2u);
            EXPECT_EQ(listener.records[1].text, "after");
            EXPECT_EQ(failuresAtSecondRecord, 0) << "the record before the loss comes first";
        }
        channel.TearDown();
    }
}

// Half a record is held back and not dispatched. The second half completes it, and the next record
// follows on its own.
TEST_F(TextChannelTest, RecordSplitAcrossSegmentsIsDispatchedOnce) {
    Open();
    const std::string bytes = EncodeRecord(ChatLine("split in two"));
    QSignalSpy clientRead(ClientSocket(), &QTcpSocket::readyRead);

    server.SendBytes(bytes.substr(0, bytes.size() / 2));
    // Waiting for the socket's readyRead makes sure the first half was read before checking that
    // nothing was dispatched.
    ASSERT_TRUE(clientRead.wait(test::kWaitMs));
    EXPECT_TRUE(listener.records.empty());

    server.SendBytes(bytes.substr(bytes.size() / 2));
    ASSERT_TRUE(test::WaitUntil([&] { return !listener.records.empty(); }));
    server.SendBytes(EncodeRecord(ChatLine("next")));
    ASSERT_TRUE(test::WaitUntil([&] { return listener.records.size() == 2; }));
    EXPECT_EQ(listener.records[0].text, "split in two");
    EXPECT_EQ(listener.records[1].text, "next");
}

// Each record is decoded into a fresh object. A command record with a user list is followed by a
// record whose header field is only six bytes. The second record shows '*' in the other 24 header
// bytes and an empty user list.
TEST_F(TextChannelTest, NothingOfAReceivedRecordLeaksIntoTheNext) {
    Open();
    CMsg command = ChatLine("first");
    command.SetCommandHeader("0102001cd", 45, '3');
    command.userList = {"line one"};
    // A header of six bytes leaves the rest of the area as the previous record left it.
    std::string shortHeader = EncodeRecord(ChatLine("second"));
    // The first 31 bytes, the header's length byte and its 30 bytes, are replaced by a six-byte
    // header string.
    shortHeader.replace(0, 31, Short("010245"));
    server.SendBytes(EncodeRecord(command) + shortHeader);
    ASSERT_TRUE(test::WaitUntil([&] { return listener.records.size() == 2; }));
    // header[6] is the seventh byte, where SetCommandHeader puts the command character '3'.
    EXPECT_EQ(listener.records[0].header[6], '3');
    EXPECT_EQ(listener.records[0].userList, std::vector<std::string>{"line one"});
    EXPECT_EQ(HeaderText(listener.records[1]), "010245" + std::string(24, '*'));
    EXPECT_TRUE(listener.records[1].userList.empty());
}

// Three ways a receive can fail: a length field too large for a record, a close in the middle of a
// record, and a close after a whole record. Each is reported once, only whole records are
// dispatched, and after the failure SendRecord puts nothing on the wire.
TEST_F(TextChannelTest, ReceiveErrorsDispatchNoPartialRecord) {
    const std::string whole = EncodeRecord(ChatLine("whole"));
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfter;
        std::size_t dispatched;
    };
    const Case cases[] = {
        {"string length beyond the record bound", Hex("FF FF FF FF FF FF 7F"), false, 0},
        {"connection closed mid-record", whole.substr(0, whole.size() - 3), true, 0},
        {"connection closed after a whole record", whole, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        server.SendBytes(c.bytes);
        if (c.closeAfter)
            server.ClosePeer();
        ASSERT_TRUE(test::WaitUntil([&] { return listener.receiveFailures > 0; }));
        EXPECT_EQ(listener.records.size(), c.dispatched);
        EXPECT_EQ(listener.receiveFailures, 1);

        // The writer is gone: nothing more goes out on this connection.
        const std::size_t before = server.records.size();
        channel.SendRecord(ChatLine("after the failure"));
        channel.TearDown();
        // When the server has already closed the peer, there is no close to wait for.
        ASSERT_TRUE(c.closeAfter || server.WaitForPeerClosed());
        EXPECT_EQ(server.records.size(), before);
    }
}

// Close sends a leave record only when enterConfirmed is set. That record has m_bClose 1, type
// "-2" and the own name. Its text is the clock's time, or empty with the microphone on. The
// recipient, sec and colour hold their defaults, not the stale record's values.
TEST_F(TextChannelTest, LeaveRecordOnlyAfterTheEchoAndBuiltAfresh) {
    struct Case {
        const char* name;
        bool confirmed;
        bool microphoneOn;
        bool leaveSent;
        std::string text;
    };
    const Case cases[] = {
        {"never confirmed", false, false, false, ""},
        {"confirmed, microphone off", true, false, true, "12:34:56"},
        {"confirmed, microphone on", true, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer<CMsg> room;
        ASSERT_TRUE(room.Listen());
        state.enterConfirmed = false;
        ASSERT_TRUE(ConnectTo(room.port()));
        ASSERT_TRUE(room.WaitForRecords(1));

        // A received record with non-default fields, to show that the leave record is not built
        // from the last record read.
        CMsg stale = ChatLine("stale text");
        stale.to = "someone";
        stale.sec = "TRUE";
        stale.clr = "1,2,3";
        room.Send(stale);
        ASSERT_TRUE(test::WaitUntil([&] { return !listener.records.empty(); }));
        listener.records.clear();

        state.enterConfirmed = c.confirmed;
        hooks.microphoneOn = c.microphoneOn;
        channel.Close();
        ASSERT_TRUE(room.WaitForPeerClosed());
        EXPECT_FALSE(channel.IsOpen());
        ASSERT_EQ(room.records.size(), c.leaveSent ? 2u : 1u);
        if (!c.leaveSent)
            continue;
        const CMsg& leave = room.records[1];
        EXPECT_EQ(leave.m_bClose, 1);
        EXPECT_EQ(leave.type, "-2");
        EXPECT_EQ(leave.from, kFullName);
        EXPECT_EQ(leave.text, c.text);
        EXPECT_EQ(leave.to, "");
        EXPECT_EQ(leave.sec, "FALSE");
        EXPECT_EQ(leave.clr, "0,136,255");
        EXPECT_EQ(HeaderText(leave), std::string(30, '*'));
    }
}

} // namespace
} // namespace kestrel
