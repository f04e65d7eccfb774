// Rooms served by different threads: each room's relay stays whole and in order, a user is in
// exactly one room however it moves between them, and a shutdown reaches every thread.
#include "protocol/core/gbk.h"
#include "tests/support/client_roster.h"
#include "tests/support/server_harness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestrel::server::testing {
namespace {

// Rooms 0 and 1 land on different threads.
ServerOptions TwoThreads() {
    ServerOptions options;
    options.roomThreads = 2;
    // Senders here write faster than a person; the flood limit has its own tests.
    options.floodCapacity = 1000000;
    return options;
}

class RoomThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fixture.server().shardCount(), 2); }

    // Enters and returns the connection after reading its own enter echo, which fills
    // `roster` when one is given.
    std::unique_ptr<TextConnection> Join(const std::string& name, int room,
                                         ClientRoster* roster = nullptr) {
        fixture.AddUser(name);
        auto connection = fixture.Enter(name, room, "09:00:00");
        const auto echo = connection->Next();
        EXPECT_TRUE(echo && echo->type == "-1") << name;
        if (echo && roster)
            roster->Apply(*echo);
        return connection;
    }

    ServerFixture fixture{TwoThreads()};
};

// Line `seq` of a sender: its name and number, then a filler whose length and letter vary
// with the number, up to the 550 bytes a client sends.
std::string LineText(const std::string& sender, int seq) {
    return sender + "#" + std::to_string(seq) + ":" +
           std::string(static_cast<std::size_t>(seq * 37 % 520), static_cast<char>('a' + seq % 26));
}

TEST_F(RoomThreads, EachRoomsLinesArriveWholeAndInOrderPerSender) {
    constexpr int kLines = 120;
    const std::map<int, std::vector<std::string>> senders = {{0, {"r0a", "r0b", "r0c"}},
                                                             {1, {"r1a", "r1b", "r1c"}}};
    std::map<std::string, std::unique_ptr<TextConnection>> connections;
    for (const auto& [room, names] : senders)
        for (const std::string& name : names)
            connections[name] = Join(name, room);

    // All six write at once, their lines interleaved.
    for (int seq = 0; seq < kLines; ++seq)
        for (const auto& [room, names] : senders)
            for (const std::string& name : names)
                connections[name]->Send(
                    ChatRecord(FullNameOf(name), Gbk("所有人"), LineText(name, seq)));

    for (const auto& [room, names] : senders) {
        for (const std::string& receiver : names) {
            std::map<std::string, int> next; // per sender of the room, the line expected next
            for (const std::string& name : names)
                next[name] = 0;
            int received = 0;
            while (received < kLines * static_cast<int>(names.size())) {
                const auto record = connections[receiver]->Next();
                ASSERT_TRUE(record) << receiver << " stalled after " << received << " lines";
                if (record->type != "0")
                    continue; // the enter notices of those who came later
                const std::string sender = BareName(record->from);
                ASSERT_TRUE(next.count(sender)) << receiver << " got a line of " << sender;
                ASSERT_LT(next[sender], kLines) << receiver << " got too many of " << sender;
                EXPECT_EQ(record->text, LineText(sender, next[sender]))
                    << receiver << " from " << sender;
                ++next[sender];
                ++received;
            }
            EXPECT_EQ(connections[receiver]->Pending(), 0u) << receiver;
        }
    }
}

TEST_F(RoomThreads, AUserMovingBetweenThreadsIsInExactlyOneRoom) {
    ClientRoster roster0(FullNameOf("stay0")), roster1(FullNameOf("stay1"));
    auto stay0 = Join("stay0", 0, &roster0);
    auto stay1 = Join("stay1", 1, &roster1);
    auto mover = Join("mover", 0);
    const auto apply = [](TextConnection& connection, ClientRoster& roster) {
        const auto record = connection.Next();
        ASSERT_TRUE(record);
        roster.Apply(*record);
    };
    apply(*stay0, roster0); // mover's enter
    EXPECT_EQ(roster0.Rows(), (std::vector<std::string>{"mover", "stay0"}));

    // While in room 0 the mover can neither log in again nor be in room 1 as well.
    const auto again = fixture.Login("mover", PasswordOf("mover"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, account::kNameLoggedIn);
    TextConnection twin;
    ASSERT_TRUE(twin.Connect(fixture.TextPort(1)));
    twin.Send(EnterRecord(FullNameOf("mover"), "09:10:00"));
    const auto refusal = twin.Next();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->type, "-5");
    EXPECT_TRUE(twin.WaitClosed());

    // Leaving room 0 and, at once, logging in and entering room 1.
    mover->Send(LeaveRecord(FullNameOf("mover")));
    ASSERT_TRUE(mover->WaitClosed());
    const auto login = fixture.Login("mover", PasswordOf("mover"));
    ASSERT_TRUE(login);
    ASSERT_EQ(login->code, account::kLoginAccepted);
    RoomTables tables;
    FillRoomTables(tables, *login);
    EXPECT_EQ(tables.counts[0], 1);
    EXPECT_EQ(tables.counts[1], 1);
    auto moved = fixture.Enter("mover", 1, "09:20:00");
    ClientRoster moverRoster(FullNameOf("mover"));
    apply(*moved, moverRoster);
    EXPECT_EQ(moverRoster.Rows(), (std::vector<std::string>{"mover", "stay1"}));

    apply(*stay0, roster0); // mover's leave
    EXPECT_EQ(roster0.Rows(), (std::vector<std::string>{"stay0"}));
    apply(*stay1, roster1); // mover's enter
    EXPECT_EQ(roster1.Rows(), (std::vector<std::string>{"mover", "stay1"}));
    EXPECT_EQ(stay0->Pending(), 0u);
    EXPECT_EQ(stay1->Pending(), 0u);

    const auto inRoom1 = fixture.Login("mover", PasswordOf("mover"));
    ASSERT_TRUE(inRoom1);
    EXPECT_EQ(inRoom1->code, account::kNameLoggedIn);
}

TEST_F(RoomThreads, EnteringTwoRoomsAtOnceAdmitsToOne) {
    auto watcher0 = Join("watcher0", 0);
    auto watcher1 = Join("watcher1", 1);
    fixture.AddUser("twice");
    for (int round = 0; round < 6; ++round) {
        const auto login = fixture.Login("twice", PasswordOf("twice"));
        ASSERT_TRUE(login && login->code == account::kLoginAccepted) << "round " << round;
        TextConnection in0, in1;
        ASSERT_TRUE(in0.Connect(fixture.TextPort(0)));
        ASSERT_TRUE(in1.Connect(fixture.TextPort(1)));
        // Each round another of the two is written first.
        TextConnection* order[] = {&in0, &in1};
        if (round % 2 == 1)
            std::swap(order[0], order[1]);
        for (TextConnection* connection : order)
            connection->Send(EnterRecord(FullNameOf("twice"), "09:00:00"));
        const auto first = in0.Next();
        const auto second = in1.Next();
        ASSERT_TRUE(first && second) << "round " << round;
        const std::multiset<std::string> types = {first->type, second->type};
        ASSERT_EQ(types, (std::multiset<std::string>{"-1", "-5"})) << "round " << round;
        TextConnection& admitted = first->type == "-1" ? in0 : in1;
        TextConnection& watcher = first->type == "-1" ? *watcher0 : *watcher1;
        TextConnection& other = first->type == "-1" ? *watcher1 : *watcher0;
        const auto notice = watcher.Next();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->type, "-1");
        EXPECT_EQ(other.Pending(), 0u) << "the other room heard of an entry that was refused";

        admitted.Send(LeaveRecord(FullNameOf("twice")));
        ASSERT_TRUE(admitted.WaitClosed());
        const auto left = watcher.Next();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->type, "-2");
    }
}

TEST_F(RoomThreads, ShutdownWhileEveryThreadRelaysTellsEveryoneAndStops) {
    constexpr int kLines = 400;
    struct User {
        std::string name, talker; // the talker of the user's room
        std::unique_ptr<TextConnection> connection;
    };
    std::vector<User> users;
    for (int room = 0; room < 2; ++room) {
        const std::string talker = "talker" + std::to_string(room);
        for (const std::string& name :
             {talker, "ear" + std::to_string(room) + "a", "ear" + std::to_string(room) + "b"})
            users.push_back({name, talker, Join(name, room)});
    }
    AccountConnection account;
    ASSERT_TRUE(account.Connect(fixture.AccountPort()));
    // Both talkers' lines are still being relayed when the server is told to stop.
    for (int seq = 0; seq < kLines; ++seq)
        for (const User& user : users)
            if (user.name == user.talker)
                user.connection->Send(
                    ChatRecord(FullNameOf(user.name), Gbk("所有人"), LineText(user.name, seq)));
    QSignalSpy stopped(&fixture.server(), &RoomServer::stopped);
    fixture.server().Shutdown();

    for (const User& user : users) {
        // Whatever lines came before, they came whole and in order, and '9' ends them.
        int seq = 0;
        std::optional<CMsg> record = user.connection->Next();
        while (record && CommandOf(*record) != '9') {
            if (record->type == "0") {
                EXPECT_EQ(record->text, LineText(user.talker, seq)) << user.name;
                ++seq;
            }
            record = user.connection->Next();
        }
        EXPECT_TRUE(record) << user.name << " was not told the server stops";
        EXPECT_TRUE(user.connection->WaitClosed()) << user.name;
    }
    EXPECT_TRUE(account.WaitClosed());
    EXPECT_TRUE(test::WaitUntil([&] { return stopped.count() == 1; }));
}

} // namespace
} // namespace kestrel::server::testing
