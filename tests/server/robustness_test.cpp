/*
 * Checks that the room server closes only misbehaving connections, while alice and bob keep
 * talking through the room. The misbehaviour covered is malformed or oversized input, half
 * records, silent peers, flooding and peers that stop reading. The server runs through
 * ServerFixture with the tight limits of QuickLimits. Further tests cover a chat line too large to
 * relay, and a shutdown that sends each text client command '9' before closing it. That shutdown
 * must not be held up by peers that leave their queued bytes unread.
 */
#include "protocol/core/gbk.h"
#include "tests/support/server_harness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

ServerOptions QuickLimits() {
    ServerOptions options;
    // A 300 ms stall timeout lets half records and silent connections be closed well within a
    // test's wait.
    options.link.stallTimeout = std::chrono::milliseconds(300);
    // No refill during a test: exactly the capacity passes.
    options.floodWindow = std::chrono::hours(1);
    // A 256 KiB pending-output cap is far less than one 900 KiB line, so a peer that stops reading
    // goes over it quickly.
    options.link.maxPendingOutput = 256 * 1024;
    // Lines large enough to fill the socket buffers of a peer that stops reading.
    options.link.maxRecordBytes = 1 << 20;
    return options;
}

class BadPeers : public ::testing::Test {
protected:
    // Each Next reads one record: alice's enter echo, then bob's echo, then alice hearing of bob,
    // so no setup notice is left unread by the tests.
    void SetUp() override {
        fixture.AddUser("alice");
        fixture.AddUser("bob");
        alice = fixture.Enter("alice", 0, "06:00:00");
        ASSERT_TRUE(alice->Next());
        bob = fixture.Enter("bob", 0, "06:00:01");
        ASSERT_TRUE(bob->Next());
        ASSERT_TRUE(alice->Next());
    }

    // The room still relays between alice and bob.
    void ExpectRoomWorks(const std::string& text) {
        // Bob's next record must be alice's line, so this also checks that nothing else is waiting
        // in his stream.
        alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), text));
        const auto line = bob->Next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text, text);
    }

    ServerFixture fixture{QuickLimits()};
    std::unique_ptr<TextConnection> alice, bob;
};

TEST_F(BadPeers, MalformedOrOversizedInputClosesOnlyThatConnection) {
    const std::string inputs[] = {
        std::string("\xff\xff\xff\xff\xff\xff\x7f", 7), // a 2 GiB header string
        std::string("\x1e") + std::string(30, '*')      // then a wide marker given twice
            + std::string("\xff\xfe\xff\xff\xfe\xff", 6),
    };
    // Each input gets a fresh text connection, which must be closed on its own while the room goes
    // on.
    for (const std::string& bytes : inputs) {
        TextConnection rogue;
        ASSERT_TRUE(rogue.Connect(fixture.TextPort(0)));
        rogue.SendBytes(bytes);
        EXPECT_TRUE(rogue.WaitClosed());
    }
    // The same on the account channel.
    AccountConnection rogue;
    ASSERT_TRUE(rogue.Connect(fixture.AccountPort()));
    rogue.SendBytes(inputs[0]);
    EXPECT_TRUE(rogue.WaitClosed());
    ExpectRoomWorks("still fine");
}

TEST_F(BadPeers, HalfRecordsAndSilentPeersTimeOutButIdleMembersStay) {
    const std::string enter = EncodeRecord(EnterRecord(FullNameOf("x"), "06:00:02"));
    TextConnection half, silent;
    ASSERT_TRUE(half.Connect(fixture.TextPort(0)));
    ASSERT_TRUE(silent.Connect(fixture.TextPort(0)));
    AccountConnection silentAccount;
    ASSERT_TRUE(silentAccount.Connect(fixture.AccountPort()));
    // The half record never completes, and silent sends nothing at all. All three connections must
    // be closed, though alice and bob were idle just as long.
    half.SendBytes(enter.substr(0, enter.size() / 2));
    EXPECT_TRUE(half.WaitClosed());
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(silentAccount.WaitClosed());
    // alice and bob said nothing for longer than both limits and are still in.
    ExpectRoomWorks("idle is fine");
}

TEST_F(BadPeers, FloodIsThrottledAndTheRoomStaysResponsive) {
    // bob sends 30 lines while the one-hour flood window gives no refill, so only the flood
    // capacity is relayed: 20 in this setup.
    for (int i = 0; i < 30; ++i)
        bob->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), "flood"));
    CMsg leave;
    leave.type = "-2";
    leave.m_bClose = 1;
    leave.from = FullNameOf("bob");
    // Bob's leave marks the end of his lines in alice's stream, so the count stops there.
    bob->Send(leave);
    int relayed = 0;
    for (auto record = alice->Next(); record; record = alice->Next()) {
        if (record->type == "-2")
            break;
        // The comparison adds 1 for each flood line and 0 for anything else, such as notices.
        relayed += record->text == "flood";
    }
    EXPECT_EQ(relayed, 20);
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "responsive"));
    const auto line = alice->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "responsive");
}

TEST_F(BadPeers, APeerThatStopsReadingIsDroppedAndTheOthersCarryOn) {
    fixture.AddUser("carol");
    auto carol = fixture.Enter("carol", 0, "06:00:02");
    ASSERT_TRUE(carol->Next());
    ASSERT_TRUE(alice->Next() && bob->Next());
    // bob's one-byte read buffer leaves the server's output to him growing past the 256 KiB cap.
    // The server then drops him, and carol hears a "-2" notice.
    bob->socket().setReadBufferSize(1); // stops taking bytes from the kernel
    const std::string big(900 * 1024, 'x');
    int sent = 0;
    std::optional<CMsg> record;
    // Far more than the socket buffers hold; carol reads everything.
    while (sent < 20) {
        alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), big));
        ++sent;
        record = carol->Next();
        ASSERT_TRUE(record);
        if (record->type == "-2")
            break;
    }
    // If 20 lines came with no leave notice, reading goes on until one comes or Next gives up.
    while (record && record->type != "-2")
        record = carol->Next();
    ASSERT_TRUE(record) << "bob was never dropped";
    EXPECT_EQ(BareName(record->from), "bob");
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "after"));
    // The "after" line reaching carol shows that dropping bob did not stall the relay to the
    // others.
    while (record && record->text != "after")
        record = carol->Next();
    EXPECT_TRUE(record) << "carol stopped receiving";
}

TEST(RecordSize, ChatLineFarBeyondAClientsIsNotRelayed) {
    ServerFixture fixture;
    fixture.AddUser("alice");
    fixture.AddUser("bob");
    auto alice = fixture.Enter("alice", 0, "06:00:00");
    ASSERT_TRUE(alice->Next());
    auto bob = fixture.Enter("bob", 0, "06:00:01");
    ASSERT_TRUE(bob->Next() && alice->Next());
    // With default options a 100 KiB line is refused: bob is closed, and alice hears his leave
    // instead of the line.
    bob->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), std::string(100 << 10, 'x')));
    EXPECT_TRUE(bob->WaitClosed());
    const auto notice = alice->Next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, "-2") << "bob is gone and his line never reached the room";
}

TEST_F(BadPeers, ShutdownTellsEveryClientFirst) {
    AccountConnection account;
    ASSERT_TRUE(account.Connect(fixture.AccountPort()));
    // Shutdown must send each text client '9' and close it, close the account connection, and stop
    // listening, so a late connect fails.
    fixture.server().Shutdown();
    for (TextConnection* c : {alice.get(), bob.get()}) {
        const auto stop = c->Next();
        ASSERT_TRUE(stop);
        EXPECT_EQ(CommandOf(*stop), '9');
        EXPECT_TRUE(c->WaitClosed());
    }
    EXPECT_TRUE(account.WaitClosed());
    TextConnection late;
    EXPECT_FALSE(late.Connect(fixture.TextPort(0)));
}

TEST(Shutdown, PeersThatStopReadingDoNotHoldTheServerUp) {
    ServerOptions options;
    // Nobody is dropped for not reading before the shutdown.
    options.link.maxPendingOutput = 64 << 20;
    options.link.maxRecordBytes = 1 << 20;
    ServerFixture fixture(options);
    fixture.AddUser("talker");
    auto talker = fixture.Enter("talker", 0, "06:00:00");
    ASSERT_TRUE(talker->Next());
    std::vector<std::unique_ptr<TextConnection>> stalled;
    for (const std::string name : {"p1", "p2", "p3"}) {
        fixture.AddUser(name);
        stalled.push_back(fixture.Enter(name, 0, "06:00:01"));
        ASSERT_TRUE(stalled.back()->Next());
        ASSERT_TRUE(talker->Next());
    }
    for (auto& peer : stalled)
        peer->socket().setReadBufferSize(1); // stops taking bytes from the kernel
    // Far more than the system buffers between the server and a peer that does not read.
    const std::string big(900 * 1024, 'x');
    constexpr int kLines = 9;
    for (int i = 0; i < kLines; ++i)
        talker->Send(ChatRecord(FullNameOf("talker"), Gbk("所有人"), big));
    // Every line was relayed once the talker has its own last one back.
    for (int echoed = 0; echoed < kLines;) {
        const auto record = talker->Next();
        ASSERT_TRUE(record);
        echoed += record->text == big;
    }

    QSignalSpy stopped(&fixture.server(), &RoomServer::stopped);
    fixture.server().Shutdown();
    EXPECT_EQ(stopped.count(), 0) << "the stalled peers' bytes are still queued";
    std::optional<CMsg> record = talker->Next();
    while (record && CommandOf(*record) != '9')
        record = talker->Next();
    EXPECT_TRUE(record) << "a peer that reads gets the stop command";
    EXPECT_TRUE(talker->WaitClosed());

    // The server must stop by cutting the stalled peers itself, since they still read nothing.
    ASSERT_TRUE(test::WaitUntil([&] { return stopped.count() == 1; }));
    for (auto& peer : stalled) {
        // Zero removes Qt's read-buffer limit, so the peer reads again and can notice that it was
        // closed.
        peer->socket().setReadBufferSize(0);
        EXPECT_TRUE(peer->WaitClosed()) << "the server cut it";
    }
}

} // namespace
} // namespace kestrel::server::testing
