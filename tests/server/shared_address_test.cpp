// Several members behind one address (an office behind one NAT): every side channel still reaches
// everyone, and a member coming or going disturbs nobody else's connections.
#include "protocol/core/archive.h"
#include "protocol/core/gbk.h"
#include "tests/support/room_users.h"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <tuple>
#include <utility>

namespace kestrel::server::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kRoom = 4;

QByteArray Samples(int count, int seed) {
    QByteArray samples(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<char>((i * seed + seed) & 0xFF);
    return samples;
}

// A picture as the coder writes it: a start code, then bytes without one.
QByteArray Picture(char tag) {
    return QByteArray::fromStdString("\x00\x00\x80\x02picture "s) + tag;
}

// The board a holder's client sends, told apart by the picture in slot 2.
CBaibanMsg Board(int picture, int lastSlot = 2) {
    CBaibanMsg record;
    record.header[3] = 'z';
    record.type = "250";
    record.lastSlot = lastSlot;
    record.changed = 1;
    record.records[1] = {22, 10, 20, 110, 120};
    record.texts[1] = "#y";
    record.records[2] = {picture, 200, 100, 30, 20};
    return record;
}

class SharedAddress : public ::testing::Test {
protected:
    struct User {
        std::string name;
        QHostAddress address;
        int room = kRoom;
        std::unique_ptr<TextConnection> text;
        std::unique_ptr<BoardConnection> board;
        std::unique_ptr<MediaConnection> audio;
        std::unique_ptr<MediaConnection> video;
    };

    static QHostAddress Office() { return QHostAddress(QStringLiteral("127.0.0.20")); }
    static QHostAddress Home() { return QHostAddress(QStringLiteral("127.0.0.21")); }

    explicit SharedAddress(ServerOptions options = {}) : fixture(std::move(options)) {
        fixture.AddUser("host", 30);
        for (const char* name : {"alice", "bob", "carol", "dave"})
            fixture.AddUser(name);
    }

    // Enters `room` from `address`: its own echo read, and the notice of it at the others there.
    User& Join(const std::string& name, const QHostAddress& address = Office(), int room = kRoom) {
        auto text = fixture.Enter(name, room, "09:00:00", address);
        EXPECT_TRUE(text);
        const auto echo = text->Next();
        EXPECT_TRUE(echo && echo->type == "-1") << name;
        for (User& other : Present(room)) {
            const auto notice = other.text->Next();
            EXPECT_TRUE(notice && notice->type == "-1") << other.name << " about " << name;
        }
        users.push_back({name, address, room, std::move(text), {}, {}, {}});
        return users.back();
    }
    User& Find(const std::string& name) {
        for (User& user : users) {
            if (user.name == name)
                return user;
        }
        throw std::logic_error("no user " + name);
    }
    // The users of `room` whose text connection is up.
    std::vector<std::reference_wrapper<User>> Present(int room = kRoom) {
        std::vector<std::reference_wrapper<User>> present;
        for (User& user : Connected(users)) {
            if (user.room == room)
                present.push_back(user);
        }
        return present;
    }

    // Opening the whiteboard as the client does: connect and join, then ask for the picture
    // list on the text channel (or the other way round), and read the list.
    void ConnectBoard(User& user) {
        user.board = std::make_unique<BoardConnection>();
        ASSERT_TRUE(user.board->Connect(fixture.BoardPort(user.room), user.address));
        CBaibanMsg join;
        join.type = "1";
        user.board->Send(join);
    }
    void AskPictures(User& user) {
        user.text->Send(CommandRecord(FullNameOf(user.name), 0, 'A'));
        const auto list = user.text->Next();
        ASSERT_TRUE(list) << user.name;
        EXPECT_EQ(CommandOf(*list), 'A') << user.name;
    }
    void OpenBoard(User& user, bool askFirst = false) {
        if (askFirst)
            AskPictures(user);
        ConnectBoard(user);
        if (!askFirst)
            AskPictures(user);
    }
    std::unique_ptr<MediaConnection> OpenMedia(const User& user, int port) {
        auto connection = std::make_unique<MediaConnection>();
        EXPECT_TRUE(connection->Connect(port, user.address)) << user.name;
        return connection;
    }
    void OpenAudio(User& user) { user.audio = OpenMedia(user, fixture.AudioPort(user.room)); }
    void OpenVideo(User& user) { user.video = OpenMedia(user, fixture.VideoPort(user.room)); }

    void Command(User& user, char command) {
        user.text->Send(CommandRecord(FullNameOf(user.name), 0, command));
    }
    // `holder` asks with `ask` and gets `granted`; every other present user hears `toOthers`.
    void Take(User& holder, char ask, char granted, char toOthers) {
        Command(holder, ask);
        ExpectCommandAbout(*holder.text, granted, holder.name, 3);
        for (User& other : Present(holder.room)) {
            if (&other != &holder)
                ExpectCommandAbout(*other.text, toOthers, holder.name, 3);
        }
    }
    void TakeRight(User& holder) { Take(holder, 'b', 'd', 'f'); }
    void TakeFloor(User& holder) { Take(holder, 'v', 'x', 'y'); }
    void Leave(User& user) {
        CMsg leave;
        leave.type = "-2";
        leave.m_bClose = 1;
        leave.from = FullNameOf(user.name);
        user.text->Send(leave);
        ASSERT_TRUE(user.text->WaitClosed()) << user.name;
        for (User& other : Present(user.room)) {
            const auto notice = other.text->Next();
            ASSERT_TRUE(notice && notice->type == "-2") << other.name << " about " << user.name;
        }
    }

    // The holder's board reaches every other open board.
    void ExpectBoardReachesOthers(User& holder, int picture) {
        holder.board->Send(Board(picture));
        for (User& other : Present(holder.room)) {
            if (&other == &holder || !other.board)
                continue;
            const auto got = other.board->Next();
            ASSERT_TRUE(got) << other.name << " got nothing of " << holder.name;
            EXPECT_EQ(got->records[2].kind, picture) << other.name;
        }
    }

    ServerFixture fixture;
    std::deque<User> users;
};

// Enter and open orders of three users behind one address; the whiteboard is opened with the
// picture-list request after the join record or before it.
struct OpenOrder {
    const char* what;
    std::vector<std::string> steps; // "enter NAME", "open NAME", "open-asking-first NAME"
    std::vector<std::string> holders;
};

TEST_F(SharedAddress, EveryoneBehindOneAddressGetsTheHoldersBoardWhateverTheOrder) {
    const OpenOrder orders[] = {
        {"enter all, then open in entry order",
         {"enter alice", "enter bob", "enter carol", "open alice", "open bob", "open carol"},
         {"alice", "carol"}},
        {"enter all, then open in reverse",
         {"enter alice", "enter bob", "enter carol", "open carol", "open bob", "open alice"},
         {"alice", "bob"}},
        {"each opens right after entering",
         {"enter alice", "open alice", "enter bob", "open bob", "enter carol", "open carol"},
         {"bob", "alice"}},
        {"the request before the join",
         {"enter carol", "enter alice", "enter bob", "open-asking-first alice",
          "open-asking-first carol", "open bob"},
         {"alice", "carol"}},
    };
    for (const OpenOrder& order : orders) {
        SCOPED_TRACE(order.what);
        users.clear();
        for (const std::string& step : order.steps) {
            const std::string name = step.substr(step.find(' ') + 1);
            if (step.starts_with("enter "))
                Join(name);
            else
                OpenBoard(Find(name), step.starts_with("open-asking-first "));
        }
        int picture = 1;
        for (const std::string& name : order.holders) {
            User& holder = Find(name);
            TakeRight(holder);
            ExpectBoardReachesOthers(holder, picture++);
            Command(holder, 'c');
            for (User& user : Present())
                ExpectCommandAbout(*user.text, 'e', holder.name, 3);
        }
        // Once the last of them has gone, the address keeps no whiteboard connection.
        for (User& user : users)
            user.text->socket().abort();
        for (User& user : users)
            ASSERT_TRUE(user.board->WaitClosed()) << user.name;
    }
}

TEST_F(SharedAddress, AMemberLeavingCutsNobodyElsesChannels) {
    for (const char* name : {"alice", "bob", "carol"}) {
        User& user = Join(name);
        OpenAudio(user);
        OpenVideo(user);
        OpenBoard(user);
    }
    User &alice = Find("alice"), &bob = Find("bob"), &carol = Find("carol");

    // The first to leave holds everything; our client closes its own side connections.
    TakeRight(alice);
    TakeFloor(alice);
    Leave(alice);
    alice.board.reset();
    alice.audio.reset();
    alice.video.reset();
    for (User* other : {&bob, &carol}) {
        ExpectCommandAbout(*other->text, 'e', "alice", 3);
        ExpectCommandAbout(*other->text, 'h', "alice", 3);
    }

    TakeRight(bob);
    ExpectBoardReachesOthers(bob, 7);
    TakeFloor(bob);
    const QByteArray sound = Samples(400, 9);
    bob.audio->Send(sound);
    bob.video->Send(Picture('b'));
    ASSERT_TRUE(carol.audio->WaitForBytes(sound.size()));
    EXPECT_EQ(carol.audio->received(), sound);
    ASSERT_TRUE(carol.video->WaitForBytes(Picture('b').size()));
    EXPECT_EQ(carol.video->received(), Picture('b'));

    // Once the last member there has gone, that address keeps nothing open.
    carol.text->socket().abort();
    bob.text->socket().abort();
    for (User* user : {&bob, &carol}) {
        EXPECT_TRUE(user->board->WaitClosed()) << user->name;
        EXPECT_TRUE(user->audio->WaitClosed()) << user->name;
        EXPECT_TRUE(user->video->WaitClosed()) << user->name;
    }
}

TEST_F(SharedAddress, AnExpelledMembersOwnConnectionsCloseAndTheNeighboursStay) {
    User& host = Join("host", Home());
    OpenAudio(host);
    for (const char* name : {"bob", "carol"}) {
        User& user = Join(name);
        OpenAudio(user);
        OpenBoard(user);
    }
    User &bob = Find("bob"), &carol = Find("carol");
    CMsg expel = CommandRecord(FullNameOf("host", Gbk("(主持)")), 30, '0');
    expel.from = "bob";
    expel.to = "reason";
    host.text->Send(expel);
    EXPECT_TRUE(bob.text->WaitClosed());
    EXPECT_TRUE(bob.audio->WaitClosed());
    EXPECT_TRUE(bob.board->WaitClosed());
    for (User* other : {&host, &carol}) {
        const auto notice = other->text->Next();
        ASSERT_TRUE(notice) << other->name;
        EXPECT_EQ(CommandOf(*notice), '1') << other->name;
    }
    // Carol's are open and carry the room on.
    TakeFloor(carol);
    carol.audio->Send(Samples(60, 5));
    ASSERT_TRUE(host.audio->WaitForBytes(60));
    EXPECT_EQ(host.audio->received(), Samples(60, 5));
    TakeRight(carol);
    EXPECT_EQ(carol.board->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(SharedAddress, WhileANeighbourHoldsTheRightWhatComesFromTheAddressIsTheHolders) {
    // Bob's connection is taken for the holder's: behind one address nothing tells them apart.
    // From another address it is dropped.
    User& alice = Join("alice");
    User& bob = Join("bob");
    User& carol = Join("carol", Home());
    for (User* user : {&alice, &bob, &carol})
        OpenBoard(*user);
    TakeRight(alice);
    carol.board->Send(Board(9));
    bob.board->Send(Board(4));
    const auto got = carol.board->Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->records[2].kind, 4);
    const auto atAlice = alice.board->Next();
    ASSERT_TRUE(atAlice);
    EXPECT_EQ(atAlice->records[2].kind, 4);
}

TEST_F(SharedAddress, AReopenedWhiteboardReplacesTheOldOneOfTheSameUser) {
    // The old one may linger, half open, after its client went away.
    User& alice = Join("alice");
    OpenBoard(alice);
    auto old = std::move(alice.board);
    OpenBoard(alice);
    EXPECT_TRUE(old->WaitClosed());
    TakeRight(alice);
    alice.board->Send(Board(3));
    User& bob = Join("bob");
    ExpectCommandAbout(*bob.text, 'f', "alice", 3);
    OpenBoard(bob);
    const auto current = bob.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->records[2].kind, 3);
}

TEST_F(SharedAddress, AnAddressHoldsFewConnectionsThatBelongToNobody) {
    // One port, so that the server takes them in the order they come.
    const auto connectAudio = [&](std::deque<MediaConnection>& connections, int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(connections.emplace_back().Connect(fixture.AudioPort(kRoom), Home()));
    };
    // No text connection there: the audio and video of a client about to enter may wait.
    std::deque<MediaConnection> early;
    connectAudio(early, 3);
    EXPECT_TRUE(early[2].WaitClosed());

    // Once a member is there, one of them is its; three more a text connection may wait.
    Join("host", Home());
    std::deque<MediaConnection> later;
    connectAudio(later, 5);
    EXPECT_TRUE(later[4].WaitClosed());
    for (MediaConnection* open : {&early[0], &early[1], &later[0], &later[1], &later[2], &later[3]})
        EXPECT_EQ(open->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(SharedAddress, TwoRoomsAtOnceShareNothingOnAnyRelay) {
    // One address in both rooms, everything held in both, everything sent at once.
    constexpr int kOther = kRoom + 5;
    for (const auto& [name, room] :
         {std::pair{"alice", kRoom}, {"bob", kRoom}, {"carol", kOther}, {"dave", kOther}}) {
        User& user = Join(name, Office(), room);
        OpenAudio(user);
        OpenVideo(user);
        OpenBoard(user);
    }
    User &alice = Find("alice"), &bob = Find("bob"), &carol = Find("carol"), &dave = Find("dave");
    for (User* holder : {&alice, &carol}) {
        TakeRight(*holder);
        TakeFloor(*holder);
    }
    alice.board->Send(Board(1));
    carol.board->Send(Board(2));
    alice.audio->Send(Samples(300, 1));
    carol.audio->Send(Samples(300, 2));
    alice.video->Send(Picture('a'));
    carol.video->Send(Picture('c'));
    alice.text->Send(ChatRecord(FullNameOf("alice"), Gbk("所有人"), "in one"));
    carol.text->Send(ChatRecord(FullNameOf("carol"), Gbk("所有人"), "in the other"));

    for (const auto& [receiver, picture, seed, tag, line] :
         {std::tuple{&bob, 1, 1, 'a', "in one"}, {&dave, 2, 2, 'c', "in the other"}}) {
        SCOPED_TRACE(receiver->name);
        const auto board = receiver->board->Next();
        ASSERT_TRUE(board);
        EXPECT_EQ(board->records[2].kind, picture);
        ASSERT_TRUE(receiver->audio->WaitForBytes(300));
        ASSERT_TRUE(receiver->video->WaitForBytes(Picture(tag).size()));
        const auto chat = receiver->text->Next();
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->text, line);
        // A marker from the room's own holder comes next: nothing of the other room came
        // in between.
        EXPECT_EQ(receiver->audio->received(), Samples(300, seed));
        EXPECT_EQ(receiver->video->received(), Picture(tag));
    }
    const QByteArray marker = Samples(40, 9);
    alice.audio->Send(marker);
    carol.audio->Send(marker);
    alice.board->Send(Board(11));
    carol.board->Send(Board(12));
    for (const auto& [receiver, picture, seed] : {std::tuple{&bob, 11, 1}, {&dave, 12, 2}}) {
        SCOPED_TRACE(receiver->name);
        ASSERT_TRUE(receiver->audio->WaitForBytes(340));
        EXPECT_EQ(receiver->audio->received(), Samples(300, seed) + marker);
        const auto board = receiver->board->Next();
        ASSERT_TRUE(board);
        EXPECT_EQ(board->records[2].kind, picture);
        EXPECT_EQ(receiver->board->Pending(), 0u);
    }
}

} // namespace
} // namespace kestrel::server::testing
