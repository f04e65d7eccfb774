#include "protocol/core/archive.h"
#include "protocol/core/gbk.h"
#include "tests/support/room_users.h"

#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

// The whiteboard of room 1 through the server's real ports, as raw protocol.
class Whiteboard : public ::testing::Test {
protected:
    static constexpr int kRoom = 1;

    struct User {
        std::string name;
        std::unique_ptr<TextConnection> text;
        std::unique_ptr<BoardConnection> board;
        QHostAddress address;
    };

    Whiteboard() {
        for (const char* name : {"alice", "bob", "carol", "dave"})
            fixture.AddUser(name);
    }

    // Enters the room (its own echo read, and the notices of it at the others) and opens the
    // whiteboard. All users share the loopback address, so each opens its whiteboard right
    // after entering: a new connection belongs to the latest to enter without one.
    User& Join(const std::string& name, bool openBoard = true,
               const QHostAddress& address = QHostAddress(QHostAddress::LocalHost)) {
        users.push_back(
            {name, EnterBeside(fixture, users, name, kRoom, address), nullptr, address});
        if (openBoard)
            OpenBoard(users.back());
        return users.back();
    }
    std::vector<std::reference_wrapper<User>> Present() { return Connected(users); }
    void OpenBoard(User& user) {
        user.board = std::make_unique<BoardConnection>();
        EXPECT_TRUE(user.board->Connect(fixture.BoardPort(kRoom), user.address));
        CBaibanMsg join;
        join.type = "1";
        user.board->Send(join);
    }
    void Command(User& user, char command) {
        user.text->Send(CommandRecord(FullNameOf(user.name), 0, command));
    }
    // The next text record is command `command` naming `name` with image 3.
    static void ExpectRight(TextConnection& text, char command, const std::string& name) {
        ExpectCommandAbout(text, command, name, 3);
    }
    // Takes the right for `holder`; everyone else sees it.
    void Take(User& holder) {
        Command(holder, 'b');
        ExpectRight(*holder.text, 'd', holder.name);
        for (User& other : Present()) {
            if (&other != &holder)
                ExpectRight(*other.text, 'f', holder.name);
        }
    }
    // A board as a holder's client sends it: slot 1 a circle, slot 2 picture `picture`.
    static CBaibanMsg Board(const std::string& type, int picture) {
        CBaibanMsg record;
        record.header[3] = 'z';
        record.type = type;
        record.lastSlot = 2;
        record.changed = 1;
        record.records[1] = {22, 10, 20, 110, 120};
        record.texts[1] = "#y";
        record.records[2] = {picture, 200, 100, 30, 20};
        return record;
    }

    ServerFixture fixture;
    std::deque<User> users;
};

TEST_F(Whiteboard, TheRightGoesToTheFirstAskerAndComesBack) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    Take(alice);

    // Asking while it is held does nothing: bob's next record is his own chat line.
    Command(bob, 'b');
    bob.text->Send(ChatRecord(FullNameOf("bob"), Gbk("所有人"), "hi"));
    auto line = bob.text->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "hi");
    line = alice.text->Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "hi");

    // Only the holder gives it up, and the giver hears it too.
    Command(bob, 'c');
    Command(alice, 'c');
    ExpectRight(*alice.text, 'e', "alice");
    ExpectRight(*bob.text, 'e', "alice");
    Take(bob);

    // A newcomer learns the holder right after its enter record.
    User& carol = Join("carol", false);
    ExpectRight(*carol.text, 'f', "bob");

    // The holder leaving frees the right.
    CMsg leave;
    leave.type = "-2";
    leave.m_bClose = 1;
    leave.from = FullNameOf("bob");
    bob.text->Send(leave);
    for (User* other : {&alice, &carol}) {
        const auto notice = other->text->Next();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->type, "-2");
        ExpectRight(*other->text, 'e', "bob");
    }
    EXPECT_TRUE(bob.text->WaitClosed());
    Take(carol);
    // Others are left at his address, so his whiteboard connection stays until his client
    // closes it: it may have been taken for a neighbour's.
    EXPECT_EQ(bob.board->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(Whiteboard, TheHoldersRecordsReachTheOthersUnchangedAndNothingElseIs) {
    User& alice = Join("alice");
    // From an address of his own: behind the holder's, his records would count as the holder's.
    User& bob = Join("bob", true, QHostAddress(QStringLiteral("127.0.0.2")));
    User& carol = Join("carol");
    Take(alice);

    const CBaibanMsg edit = Board("250", 5);
    alice.board->Send(edit);
    for (User* other : {&bob, &carol}) {
        const auto got = other->board->Next();
        ASSERT_TRUE(got) << other->name;
        EXPECT_EQ(EncodeRecord(*got), EncodeRecord(edit)) << other->name;
    }

    // A non-holder's edit reaches nobody; the holder's next one is what carol gets next.
    bob.board->Send(Board("250", 9));
    const CBaibanMsg second = Board("250", 6);
    alice.board->Send(second);
    const auto got = carol.board->Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->records[2].kind, 6);
    const auto atBob = bob.board->Next();
    ASSERT_TRUE(atBob);
    EXPECT_EQ(atBob->records[2].kind, 6);
    EXPECT_EQ(alice.board->Pending(), 0u);

    // Goodbye and join records are never relayed: after them carol's next record is the
    // holder's.
    CBaibanMsg bye;
    bye.type = "0";
    alice.board->Send(bye);
    const CBaibanMsg third = Board("250", 7);
    alice.board->Send(third);
    const auto next = carol.board->Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->records[2].kind, 7);
}

TEST_F(Whiteboard, ALateOpenerGetsTheCurrentBoard) {
    User& alice = Join("alice");
    Take(alice);
    alice.board->Send(Board("250", 5));
    alice.board->Send(Board("250", 8));

    User& bob = Join("bob");
    ExpectRight(*bob.text, 'f', "alice");
    auto current = bob.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "250");
    EXPECT_EQ(EncodeRecord(*current), EncodeRecord(Board("250", 8)));

    // Chess start and opening reach the others; a later opener gets the chess board.
    alice.board->Send(Board("zhongguoxiangqi", 5));
    alice.board->Send(Board("KJzhongguoxiangqi", 16));
    current = bob.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "zhongguoxiangqi");
    current = bob.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "KJzhongguoxiangqi");
    alice.board->Send(Board("250", 17)); // a move keeps the chess board

    User& carol = Join("carol");
    ExpectRight(*carol.text, 'f', "alice");
    current = carol.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "zhongguoxiangqi");
    EXPECT_EQ(current->records[2].kind, 17);

    // Back to the plain board.
    alice.board->Send(Board("KJbaiban", 1));
    current = carol.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "KJbaiban");
    carol.board->Send([] {
        CBaibanMsg join;
        join.type = "1";
        return join;
    }());
    current = carol.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, "250");
    EXPECT_EQ(current->records[2].kind, 1);
}

TEST_F(Whiteboard, AnEmptyRoomForgetsItsBoard) {
    {
        User& alice = Join("alice");
        Take(alice);
        alice.board->Send(Board("250", 5));
        alice.text->socket().abort(); // the connection is lost
        ASSERT_TRUE(alice.board->WaitClosed());
    }
    User& bob = Join("bob");
    Take(bob);
    // Nothing answers bob's join: the room forgot alice's board when it emptied.
    EXPECT_FALSE(bob.board->Next(300));
}

TEST_F(Whiteboard, ConnectionsThatBelongToNobodyOrBreakTheFormatAreClosed) {
    BoardConnection stranger;
    ASSERT_TRUE(stranger.Connect(fixture.BoardPort(4)));
    EXPECT_TRUE(stranger.WaitClosed());

    User& alice = Join("alice");
    User& bob = Join("bob");
    User& carol = Join("carol");
    Take(alice);
    bob.board->SendBytes(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7));
    EXPECT_TRUE(bob.board->WaitClosed());
    // Only that connection: the others go on.
    alice.board->Send(Board("250", 5));
    const auto got = carol.board->Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->records[2].kind, 5);
}

} // namespace
} // namespace kestrel::server::testing
