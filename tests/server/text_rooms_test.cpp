/*
 * Drives the server's text rooms end to end: users enter over text connections, receive enter and
 * leave notices that keep client rosters in step, hit per-room and server-wide limits, and chat or
 * whisper. Each test adds users to the fixture, opens connections with Enter or Join, and reads
 * records with Next in the order the server sends them. A test must therefore drain every notice a
 * connection is owed before it expects a later record. Several tests check what the server
 * rewrites or drops in a record before relaying it.
 */
#include "protocol/core/gbk.h"
#include "tests/support/bytes.h"
#include "tests/support/client_roster.h"
#include "tests/support/server_harness.h"

#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

using test::Hex;

// Fixture whose server runs two room threads, with Join as the usual way in for a user who is
// expected to be admitted.
class TextRoom : public ::testing::Test {
protected:
    // Enters and returns the connection after reading its own enter echo.
    std::unique_ptr<TextConnection> Join(const std::string& name, int room = 0) {
        auto connection = fixture.Enter(name, room, "09:00:00");
        const auto echo = connection->Next();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns the connection.
        EXPECT_TRUE(echo && echo->type == "-1") << name;
        return connection;
    }

    // Rooms on both threads, whatever the machine: the limits and presence span them.
    ServerFixture fixture{[] {
        ServerOptions options;
        options.roomThreads = 2;
        return options;
    }()};
};

TEST_F(TextRoom, EveryRosterIsRightAfterEntersAndALeave) {
    fixture.AddUser("alice");
    fixture.AddUser("hank", 30);
    fixture.AddUser("bob");
    // Suffix that the server adds to the display name of the level-30 user, as the echo and roster
    // checks below require.
    const std::string host = Gbk("(主持)");
    struct Member {
        std::string name, suffix, loginTime;
        std::unique_ptr<TextConnection> connection;
        std::unique_ptr<ClientRoster> roster;
    };
    std::vector<Member> members;
    // Every user as AddUser makes them: image 3, "女", company "acme", no position, age 0.
    std::vector<std::string> listed;
    const auto line = [](const std::string& displayName, const std::string& level) {
        return displayName + "\t3\t" + level + "\t" + Hex("C5AE") + "\tacme\t\t0\t";
    };
    // Each tuple is a name, its suffix and its login time, and entry follows this order: alice,
    // then hank, then bob.
    for (auto [name, suffix, time] :
         {std::tuple{"alice", std::string(), "08:00:01"}, std::tuple{"hank", host, "08:00:02"},
          std::tuple{"bob", std::string(), "08:00:03"}}) {
        // Everyone enters room 2 with a distinct login time, so each echo's text shows which enter
        // it answers.
        Member m{name, suffix, time, fixture.Enter(name, 2, time),
                 std::make_unique<ClientRoster>(FullNameOf(name, suffix))};
        // The newcomer's first record is its own enter echo: one suffix, its login time.
        const auto echo = m.connection->Next();
        ASSERT_TRUE(echo);
        EXPECT_EQ(echo->type, "-1");
        EXPECT_EQ(echo->from, FullNameOf(name, suffix));
        EXPECT_EQ(echo->text, time);
        // Its user list: everybody in the room in the order they came, itself last.
        listed.push_back(line(name + suffix, suffix.empty() ? "0" : "30"));
        EXPECT_EQ(echo->userList, listed);
        m.roster->Apply(*echo);
        // Every earlier member must take exactly one enter notice before the next user comes in,
        // or its roster would lag one enter behind.
        for (Member& earlier : members) {
            const auto notice = earlier.connection->Next();
            ASSERT_TRUE(notice) << earlier.name << " saw no enter of " << name;
            earlier.roster->Apply(*notice);
        }
        members.push_back(std::move(m));
    }
    // Hank entered second but is expected last, so the roster's rows do not follow the order of
    // entry.
    const std::vector<std::string> all = {"alice", "bob", "hank" + host};
    for (const Member& m : members) {
        EXPECT_EQ(m.roster->Rows(), all) << m.name;
        // The roster's own name is the bare name even for hank, who is listed with his suffix.
        EXPECT_EQ(m.roster->ownDisplay(), m.name);
    }

    // An explicit leave: type "-2", flagged to close, sent as bob, who is members[2] because he
    // entered third.
    CMsg leave;
    leave.type = "-2";
    leave.m_bClose = 1;
    leave.from = FullNameOf("bob");
    members[2].connection->Send(leave);
    ASSERT_TRUE(members[2].connection->WaitClosed());
    const std::vector<std::string> rest = {"alice", "hank" + host};
    // Each of the two who stay sees exactly one leave notice, which takes bob's row out of its
    // roster.
    for (int i = 0; i < 2; ++i) {
        const auto notice = members[i].connection->Next();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->type, "-2");
        members[i].roster->Apply(*notice);
        EXPECT_EQ(members[i].roster->Rows(), rest) << members[i].name;
    }
    // Bob can log in again, and the login reply's room table counts only alice and hank in room 2.
    const auto reply = fixture.Login("bob", PasswordOf("bob"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kLoginAccepted);
    RoomTables tables;
    FillRoomTables(tables, *reply);
    EXPECT_EQ(tables.counts[2], 2);
}

TEST_F(TextRoom, ADroppedConnectionLeavesTheRoom) {
    fixture.AddUser("alice");
    fixture.AddUser("bob");
    auto alice = Join("alice");
    auto bob = Join("bob");
    ASSERT_TRUE(alice->Next()); // bob's enter
    // An abort sends no leave record, yet the server must still announce the leave and free the
    // login.
    bob->socket().abort();
    const auto notice = alice->Next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, "-2");
    EXPECT_EQ(notice->from, FullNameOf("bob"));
    const auto again = fixture.Login("bob", PasswordOf("bob"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, account::kLoginAccepted);
}

TEST_F(TextRoom, EnterNeedsALoginFromTheSamePeerAndRoomToEnter) {
    fixture.AddUser("nologin");
    fixture.AddUser("elsewhere");
    fixture.AddUser("first");
    fixture.AddUser("second");
    fixture.AddUser("hostess", 30);
    // Elsewhere is logged in from another loopback address, so its enter arrives from a peer its
    // login does not match.
    ASSERT_TRUE(fixture.Login("elsewhere", PasswordOf("elsewhere"), QHostAddress("127.0.0.2")));
    // Room 1 is cut to a limit of one so that the second ordinary user is refused.
    RoomSettings small = fixture.store().Rooms()[1];
    small.limit = 1;
    ASSERT_TRUE(fixture.store().SetRoom(1, small));

    // These connect and send the enter record themselves rather than going through fixture.Enter;
    // each one must be closed without receiving a single record.
    for (const char* name : {"nologin", "elsewhere"}) {
        TextConnection connection;
        ASSERT_TRUE(connection.Connect(fixture.TextPort(0)));
        connection.Send(EnterRecord(FullNameOf(name), "09:00:00"));
        EXPECT_TRUE(connection.WaitClosed()) << name;
        EXPECT_EQ(connection.Pending(), 0u) << name;
    }
    auto first = Join("first", 1);
    // Enter rather than Join, since a refused user gets no echo to read.
    auto second = fixture.Enter("second", 1, "09:00:00");
    EXPECT_TRUE(second->WaitClosed()) << "an ordinary user entered a full room";
    EXPECT_EQ(second->Pending(), 0u);
    auto hostess = Join("hostess", 1); // hosts may exceed the limit
    // First is told of hostess's enter, which shows that she really is in the room.
    EXPECT_TRUE(first->Next());
}

TEST_F(TextRoom, TheServerLimitCountsEveryRoomAndEveryLevel) {
    for (const char* name : {"alice", "bob", "carol"})
        fixture.AddUser(name);
    fixture.AddUser("boss", 100);
    ASSERT_TRUE(fixture.store().SetServerLimit(3));
    const auto reply = fixture.Login("alice", PasswordOf("alice"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serverLimit, 3) << "the login reply carries the limit";

    // Three users spread over rooms 0 and 3 reach the server limit of three, while each room stays
    // far below its own limit.
    auto alice = Join("alice", 0);
    auto bob = Join("bob", 0);
    // Carol enters another room, so bob's enter is the only notice alice takes here.
    ASSERT_TRUE(alice->Next()); // bob's enter
    auto carol = Join("carol", 3);
    // Every room is far below its own limit, but three users are in: the server is full.
    auto refused = fixture.Enter("boss", 5, "09:00:00");
    EXPECT_TRUE(refused->WaitClosed()) << "a manager entered beyond the server limit";
    EXPECT_EQ(refused->Pending(), 0u);

    bob->socket().abort();
    // Waiting for alice's leave notice makes sure the server has dropped bob before boss tries
    // again at two users.
    const auto left = alice->Next();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->type, "-2");
    auto boss = Join("boss", 5);
    EXPECT_TRUE(boss->socket().state() == QAbstractSocket::ConnectedState);
}

TEST_F(TextRoom, ADuplicateNameIsTurnedAwayAndTheFirstStays) {
    fixture.AddUser("alice");
    fixture.AddUser("bob");
    auto alice = Join("alice");
    auto bob = Join("bob");
    ASSERT_TRUE(alice->Next());

    // A second connection entering under alice's full name while the first alice is still in the
    // room.
    TextConnection twin;
    ASSERT_TRUE(twin.Connect(fixture.TextPort(0)));
    twin.Send(EnterRecord(FullNameOf("alice"), "09:30:00"));
    const auto refusal = twin.Next();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->m_bClose, 1);
    EXPECT_EQ(BareName(refusal->from), "alice");
    // The refusal carries the close flag and the '*' command, and it is not a leave record.
    EXPECT_EQ(CommandOf(*refusal), '*');
    EXPECT_NE(refusal->type, "-2");
    EXPECT_TRUE(twin.WaitClosed());

    // Nobody was told anything, and the first alice still chats.
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "still here"));
    // Bob's very next record is this line, so neither an enter nor a leave of the twin reached
    // him.
    const auto line = bob->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "still here");
}

TEST_F(TextRoom, ChatReachesTheRoomAndWhispersOnlyTheirTwoEnds) {
    fixture.AddUser("alice");
    fixture.AddUser("bob");
    fixture.AddUser("carol");
    auto alice = Join("alice");
    auto bob = Join("bob");
    auto carol = Join("carol");
    // Alice takes bob's and carol's enters, and bob takes carol's, so each connection starts with
    // no records pending.
    ASSERT_TRUE(alice->Next() && alice->Next() && bob->Next());

    // A line to everyone comes back to its sender as well as going to the other two.
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "hello all"));
    for (auto* c : {alice.get(), bob.get(), carol.get()}) {
        const auto line = c->Next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text, "hello all");
        EXPECT_EQ(line->from, FullNameOf("alice"));
    }
    // A whisper to bob reaches only the sender and bob.
    alice->Send(ChatRecord(FullNameOf("alice"), "bob", "psst", true));
    for (auto* c : {alice.get(), bob.get()}) {
        const auto line = c->Next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text, "psst");
    }
    // Sent once the whisper is through: two connections' records have no order of their own.
    bob->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), "after"));
    // If carol had received the whisper, it would be her next record and come before "after".
    const auto seenByCarol = carol->Next();
    ASSERT_TRUE(seenByCarol);
    EXPECT_EQ(seenByCarol->text, "after") << "carol received the whisper";
}

TEST_F(TextRoom, ForgedRecordsAreNotRelayedAsSent) {
    fixture.AddUser("alice");
    fixture.AddUser("bob");
    auto alice = Join("alice");
    auto bob = Join("bob");
    ASSERT_TRUE(alice->Next());

    // Three forged records in turn: a line claiming to be bob's, a line retyped as "-7", and a
    // line carrying a user list and the close flag.
    alice->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), "spoofed"));
    CMsg kick = ChatRecord(FullNameOf("alice"), Gbk("所有人"), "server kick");
    kick.type = "-7";
    alice->Send(kick);
    CMsg laden = ChatRecord(FullNameOf("alice"), Gbk("所有人"), "laden");
    laden.userList = {"fake\t1\t100"};
    laden.m_bClose = 1;
    alice->Send(laden);

    // Bob's first record is "laden", so neither of the first two forged records reached him ahead
    // of it.
    const auto line = bob->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "laden");
    // The relayed copy has its user list emptied and its close flag cleared.
    EXPECT_TRUE(line->userList.empty());
    EXPECT_EQ(line->m_bClose, 0);
    // Alice's connection stays open despite the close flag she sent, so her next line still gets
    // through.
    alice->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "last"));
    const auto last = bob->Next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "last");
}

TEST_F(TextRoom, ALineCarriesItsSendersRealFullName) {
    fixture.AddUser("alice");
    fixture.AddUser("hank", 30);
    auto alice = Join("alice");
    auto hank = Join("hank");
    ASSERT_TRUE(alice->Next());
    // Her own name, but with a rank and a picture she does not have.
    alice->Send(ChatRecord(MakeFullName(15, 9, "alice", Gbk("(系统)")), Gbk("所有人"), "rank"));
    const auto line = hank->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "rank");
    // The server replaces the sender's claimed full name with alice's real one.
    EXPECT_EQ(line->from, FullNameOf("alice"));
    // Her own copy of the line is read off so that the whisper below is her next record.
    ASSERT_TRUE(alice->Next()); // her own line
    // A name without the rank its sender holds (as after a promotion) shows the rank.
    hank->Send(ChatRecord(FullNameOf("hank"), "alice", "quiet", true));
    const auto whisper = alice->Next();
    ASSERT_TRUE(whisper);
    // Hank sent his name without the host suffix, and the server adds it before the whisper
    // reaches alice.
    EXPECT_EQ(whisper->from, FullNameOf("hank", Gbk("(主持)")));
}

} // namespace
} // namespace kestrel::server::testing
