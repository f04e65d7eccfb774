/*
 * Tests BoardChannel, the whiteboard connection, against a local FakeServer. It covers the
 * per-window send rate limit, sends with no connection, connect retries driven by the prompt's
 * yes/no answers and a ManualClock timeout, and how incoming bytes are framed into CBaibanMsg
 * records. The fixture starts listening in its constructor and collects every recordReceived
 * emission into `received`; Open connects and waits until the server sees the peer. HandRecord
 * builds raw records byte by byte so that concatenated, split, truncated and malformed input can
 * be fed in.
 */
#include "engine/core/link_security.h"
#include "engine/whiteboard/board_channel.h"
#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// A whole record written by hand: the header `header`, cursor 5, type `type`, changed 1, slot
// 2 a circle (22, 10, 20, 110, 120, "#y"), every other slot zeros and no text.
std::string HandRecord(const std::string& header, const std::string& type) {
    // Layout in order: header string, 4-byte little-endian cursor, type string, 2-byte changed
    // flag, then kBoardSlots slots, each five 4-byte numbers followed by a string.
    std::string bytes = Short(header) + Hex("05 00 00 00") + Short(type) + Hex("01 00");
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        if (slot == 2)
            bytes +=
                Hex("16 00 00 00 0A 00 00 00 14 00 00 00 6E 00 00 00 78 00 00 00") + Short("#y");
        else
            bytes += std::string(20, '\0') + Short("");
    }
    return bytes;
}

class BoardChannelTest : public ::testing::Test {
protected:
    BoardChannelTest() {
        EXPECT_TRUE(server.Listen());
        QObject::connect(&channel, &BoardChannel::recordReceived,
                         [this](const CBaibanMsg& record) { received.push_back(record); });
    }
    void Open() {
        ASSERT_TRUE(ConnectTo(server.port()));
        ASSERT_TRUE(WaitUntil([&] { return server.peer() != nullptr; }));
    }
    // Starts connecting to `port` and waits for the outcome.
    bool ConnectTo(int port) {
        QSignalSpy finished(&channel, &BoardChannel::connectFinished);
        channel.Connect("127.0.0.1", port, link);
        EXPECT_TRUE(finished.wait(kWaitMs));
        // The result is connectFinished's first argument, or false if the signal never fired
        // within kWaitMs.
        return !finished.isEmpty() && finished.at(0).at(0).toBool();
    }
    // changed starts at 1 so tests can see whether Send cleared it.
    static CBaibanMsg Typed(const std::string& type) {
        CBaibanMsg record;
        record.type = type;
        record.changed = 1;
        return record;
    }
    bool WaitForReceived(std::size_t count) {
        return WaitUntil([&] { return received.size() >= count; });
    }

    ScriptedPrompt prompts;
    ManualClock clock;
    FakeServer<CBaibanMsg> server;
    LinkSecurity link;
    // Members are built in declaration order, so prompts and clock exist before the channel that
    // takes them.
    BoardChannel channel{prompts, clock};
    std::vector<CBaibanMsg> received;
};

// Four sends in one window are accepted and each clears changed. The fifth is refused, keeps
// changed and shows one message. After RateWindowTick a send succeeds again, and the server
// receives exactly five records in order, never the refused one.
TEST_F(BoardChannelTest, FourSendsPerRateWindowThenTheMessage) {
    Open();
    for (int i = 1; i <= 4; ++i) {
        CBaibanMsg record = Typed("s" + std::to_string(i));
        EXPECT_EQ(channel.Send(record), BoardChannel::SendResult::Sent);
        EXPECT_EQ(record.changed, 0);
    }
    CBaibanMsg refused = Typed("refused");
    EXPECT_EQ(channel.Send(refused), BoardChannel::SendResult::RateLimited);
    EXPECT_EQ(refused.changed, 1); // its edits wait for the next accepted send
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"发送白板信息速度过快。"});

    channel.RateWindowTick();
    CBaibanMsg later = Typed("after tick");
    EXPECT_EQ(channel.Send(later), BoardChannel::SendResult::Sent);
    ASSERT_TRUE(server.WaitForRecords(5));
    std::vector<std::string> types;
    for (const CBaibanMsg& record : server.records)
        types.push_back(record.type);
    EXPECT_EQ(types, (std::vector<std::string>{"s1", "s2", "s3", "s4", "after tick"}));
}

// With no connection, Send reports NoChannel, leaves changed set and does not count a send.
TEST_F(BoardChannelTest, WithoutAChannelASendDoesNothing) {
    CBaibanMsg record = Typed("250");
    EXPECT_EQ(channel.Send(record), BoardChannel::SendResult::NoChannel);
    EXPECT_EQ(record.changed, 1);
    EXPECT_EQ(channel.SendCount(), 0);
}

// The unused port refuses each attempt. The answers yes then no cause exactly two questions, after
// which the channel gives up with no socket left as a child.
TEST_F(BoardChannelTest, ConnectRetriesWhileTheUserSaysYes) {
    const int port = UnusedPort();
    prompts.answers = {true, false};
    EXPECT_FALSE(ConnectTo(port));
    EXPECT_EQ(prompts.questions, (std::vector<std::string>(2, "白板SOCKET没Connect成功")));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(channel.IsConnecting());
    EXPECT_EQ(channel.findChild<QTcpSocket*>(), nullptr);
}

// The server starts listening on the port during the first question, so the retry after yes
// connects and a record reaches it.
TEST_F(BoardChannelTest, RetryReachesAServerThatCameUpMeanwhile) {
    const int latePort = UnusedPort();
    FakeServer<CBaibanMsg> late;
    prompts.answers = {true};
    prompts.onQuestion = [&](int) { ASSERT_TRUE(late.Listen(latePort)); };

    ASSERT_TRUE(ConnectTo(latePort));
    EXPECT_EQ(prompts.questions.size(), 1u);
    CBaibanMsg record = Typed("1");
    EXPECT_EQ(channel.Send(record), BoardChannel::SendResult::Sent);
    ASSERT_TRUE(late.WaitForRecords(1));
    EXPECT_EQ(late.records[0].type, "1");
}

// The silent port never completes a connect, so only advancing the ManualClock ends an attempt;
// the 10 ms single shot proves the event loop keeps running meanwhile. At kConnectTimeoutMs - 1
// nothing is asked; at exactly the timeout the first question comes, yes restarts, and the second
// timeout with no ends everything. connectFinished fires once, with false.
TEST_F(BoardChannelTest, AnUnansweredConnectLeavesTheEventLoopRunningUntilItTimesOut) {
    UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    QSignalSpy finished(&channel, &BoardChannel::connectFinished);
    QSignalSpy connecting(&channel, &BoardChannel::connectingChanged);
    prompts.answers = {true, false};

    channel.Connect("127.0.0.1", silent.port(), link);
    EXPECT_TRUE(channel.IsConnecting());
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(WaitUntil([&] { return fired; }, kWaitMs));
    EXPECT_TRUE(channel.IsConnecting());
    EXPECT_TRUE(prompts.questions.empty());

    // Each attempt gets the full time before the user is asked.
    clock.Advance(kConnectTimeoutMs - 1);
    EXPECT_TRUE(prompts.questions.empty());
    clock.Advance(1);
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(channel.IsConnecting()) << "Yes tries again";
    clock.Advance(kConnectTimeoutMs);
    EXPECT_EQ(prompts.questions, std::vector<std::string>(2, "白板SOCKET没Connect成功"));
    EXPECT_FALSE(channel.IsConnecting());
    EXPECT_FALSE(channel.IsOpen());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // Busy while an attempt runs, not while the question is open.
    QList<bool> states;
    for (const QList<QVariant>& change : connecting)
        states << change.at(0).toBool();
    EXPECT_EQ(states, (QList<bool>{true, false, true, false}));
}

// Closing inside the question wins over its yes answer: no second attempt starts, no further
// question comes, and connectFinished never fires.
TEST_F(BoardChannelTest, ClosingWhileTheQuestionIsOpenDoesNotRetry) {
    UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    QSignalSpy finished(&channel, &BoardChannel::connectFinished);
    prompts.answers = {true};
    prompts.onQuestion = [&](int) { channel.Close(); };

    channel.Connect("127.0.0.1", silent.port(), link);
    clock.Advance(kConnectTimeoutMs);
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_FALSE(channel.IsConnecting());
    clock.Advance(kConnectTimeoutMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(channel.IsOpen());
}

// The first two records arrive in one write, and only the second, "KJbaiban", is emitted; the
// third is sent alone and emitted too. A header shorter than 30 bytes has '*' after its text, e.g.
// "second" is 6 bytes plus 24 '*'.
TEST_F(BoardChannelTest, OfRecordsArrivingTogetherOnlyTheLastIsHandled) {
    Open();
    server.SendBytes(HandRecord("first", "250") + HandRecord("second", "KJbaiban"));
    ASSERT_TRUE(WaitForReceived(1));
    server.SendBytes(HandRecord("third", "250"));
    ASSERT_TRUE(WaitForReceived(2));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, "KJbaiban");
    // A short header keeps the reset's "*" after its own bytes.
    EXPECT_EQ(std::string(received[0].header.data(), 30), "second" + std::string(24, '*'));
    EXPECT_EQ(std::string(received[1].header.data(), 30), "third" + std::string(25, '*'));
    EXPECT_EQ(received[1].lastSlot, 5);
    EXPECT_EQ(received[1].records[2].cx, 110);
    EXPECT_EQ(received[1].texts[2], "#y");
}

// The record is split at byte 100, and waiting for bytes written pushes the first part out on its
// own. It must still be emitted once, whole, before the next record.
TEST_F(BoardChannelTest, ARecordSplitAcrossSegmentsIsHandledOnceWhole) {
    Open();
    const std::string bytes = HandRecord("split", "250");
    server.SendBytes(bytes.substr(0, 100));
    server.peer()->waitForBytesWritten(kWaitMs);
    server.SendBytes(bytes.substr(100));
    ASSERT_TRUE(WaitForReceived(1));
    server.SendBytes(HandRecord("next", "250"));
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(std::string(received[0].header.data(), 5), "split");
    EXPECT_EQ(received[0].records[2].cy, 120);
}

// A whole record followed by half of another, then the peer closes. Only the whole one is emitted,
// and reading stops.
TEST_F(BoardChannelTest, AHalfRecordAtTheEndOfTheConnectionIsNeverApplied) {
    Open();
    const std::string bytes = HandRecord("half", "250");
    server.SendBytes(HandRecord("whole", "250") + bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(WaitForReceived(1));
    server.ClosePeer();
    ASSERT_TRUE(WaitUntil([&] { return !channel.Reading(); }));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(std::string(received[0].header.data(), 5), "whole");
    // The channel stays until the window closes.
    EXPECT_TRUE(channel.IsOpen());
}

// After the bad length, nothing more is read or emitted, not even well-formed records that follow,
// yet the channel stays open.
TEST_F(BoardChannelTest, AMalformedRecordStopsTheReading) {
    Open();
    // A header string claiming four gigabytes.
    server.SendBytes(Hex("FF FF FF FF FF FF FF") + HandRecord("after", "250"));
    ASSERT_TRUE(WaitUntil([&] { return !channel.Reading(); }));
    server.SendBytes(HandRecord("later", "250"));
    server.peer()->waitForBytesWritten(kWaitMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(channel.IsOpen());
}

} // namespace
} // namespace kestrel::test
