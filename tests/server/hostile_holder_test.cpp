// A holder of the right or the floor that sends what no client sends: records the server must not
// keep or relay, and more than a person makes.
#include "protocol/core/archive.h"
#include "tests/support/room_users.h"

#include <chrono>
#include <climits>
#include <deque>
#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kRoom = 6;

CBaibanMsg Board(int picture, std::int32_t lastSlot = 2) {
    CBaibanMsg record;
    record.header[3] = 'z';
    record.type = "250";
    record.lastSlot = lastSlot;
    record.changed = 1;
    record.records[2] = {picture, 200, 100, 30, 20};
    return record;
}

// Each user from an address of its own: nothing of one is taken for another's.
class HostileHolder : public ::testing::Test {
protected:
    struct User {
        std::string name;
        std::unique_ptr<TextConnection> text;
        std::unique_ptr<BoardConnection> board;
        std::unique_ptr<MediaConnection> audio;
        std::unique_ptr<MediaConnection> video;
    };

    // Paces that do not refill within a test, so what passes can be counted exactly.
    static ServerOptions Options() {
        ServerOptions options;
        options.board.records = {8, 1h};
        options.media.audioBytes = {1000, 1h};
        options.media.pictures = {3, 1h};
        options.media.picturePause = 500ms;
        return options;
    }

    HostileHolder() : fixture(Options()) {
        for (const char* name : {"mallory", "alice", "bob", "carol"})
            fixture.AddUser(name);
    }

    static QHostAddress AddressOf(const std::string& name) {
        return QHostAddress(QStringLiteral("127.0.0.%1").arg(30 + static_cast<int>(name.size())));
    }

    User& Join(const std::string& name) {
        auto text = EnterBeside(fixture, users, name, kRoom, AddressOf(name));
        users.push_back({name, std::move(text), {}, {}, {}});
        User& user = users.back();
        user.board = std::make_unique<BoardConnection>();
        EXPECT_TRUE(user.board->Connect(fixture.BoardPort(kRoom), AddressOf(name)));
        CBaibanMsg join;
        join.type = "1";
        user.board->Send(join);
        user.audio = std::make_unique<MediaConnection>();
        EXPECT_TRUE(user.audio->Connect(fixture.AudioPort(kRoom), AddressOf(name)));
        user.video = std::make_unique<MediaConnection>();
        EXPECT_TRUE(user.video->Connect(fixture.VideoPort(kRoom), AddressOf(name)));
        return user;
    }

    // `holder` asks with `ask` and gets `granted`; the others hear `toOthers`.
    void Take(User& holder, char ask, char granted, char toOthers) {
        holder.text->Send(CommandRecord(FullNameOf(holder.name), 0, ask));
        ExpectCommandAbout(*holder.text, granted, holder.name, 3);
        for (User& other : Connected(users)) {
            if (&other != &holder)
                ExpectCommandAbout(*other.text, toOthers, holder.name, 3);
        }
    }
    void GiveUp(User& holder, char giveUp, char freed) {
        holder.text->Send(CommandRecord(FullNameOf(holder.name), 0, giveUp));
        for (User& user : Connected(users))
            ExpectCommandAbout(*user.text, freed, holder.name, 3);
    }

    // Mallory, alice and bob in the room. Bob holds the right and the floor first, and what he
    // sends reaches the others: every connection is the server's and known to be its user's
    // before mallory takes over.
    void Enter() {
        for (const char* name : {"mallory", "alice", "bob"})
            Join(name);
        User& bob = users[2];
        Take(bob, 'b', 'd', 'f');
        Take(bob, 'v', 'x', 'y');
        bob.board->Send(Board(0));
        bob.audio->Send("hello");
        bob.video->Send(kHello);
        for (User* user : {&users[0], &users[1]}) {
            const auto board = user->board->Next();
            ASSERT_TRUE(board && board->records[2].kind == 0) << user->name;
            ASSERT_TRUE(user->audio->WaitForBytes(5)) << user->name;
            ASSERT_TRUE(user->video->WaitForBytes(kHello.size())) << user->name;
        }
        GiveUp(bob, 'c', 'e');
        GiveUp(bob, 'w', 'h');
    }
    User& mallory() { return users[0]; }
    User& alice() { return users[1]; }

    // Nothing more comes to `user` within a second.
    static void ExpectNothingMore(User& user, qsizetype audio, qsizetype video) {
        EXPECT_FALSE(user.board->Next(1000));
        EXPECT_EQ(user.audio->received().size(), audio);
        EXPECT_EQ(user.video->received().size(), video);
    }

    inline static const QByteArray kHello = QByteArray::fromStdString("\x00\x00\x80\x02hello"s);

    ServerFixture fixture;
    std::deque<User> users;
};

TEST_F(HostileHolder, BoardsWithASlotCursorNoClientSendsAreNeitherRelayedNorKept) {
    Enter();
    Take(mallory(), 'b', 'd', 'f');
    for (const std::int32_t cursor : {-5, -2, 34, 40, INT_MIN, INT_MAX})
        mallory().board->Send(Board(9, cursor));
    // The ends of the range are slots a client has.
    mallory().board->Send(Board(1, -1));
    mallory().board->Send(Board(2, 33));
    for (const int picture : {1, 2}) {
        const auto got = alice().board->Next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->records[2].kind, picture);
    }
    // A late opener gets the last good board.
    User& carol = Join("carol");
    ExpectCommandAbout(*carol.text, 'f', "mallory", 3);
    const auto current = carol.board->Next();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->lastSlot, 33);
    EXPECT_EQ(current->records[2].kind, 2);
}

TEST_F(HostileHolder, AFloodOfBoardsSoundOrPicturesIsCutToThePace) {
    Enter();
    Take(mallory(), 'b', 'd', 'f');
    Take(mallory(), 'v', 'x', 'y');
    for (int picture = 1; picture <= 20; ++picture)
        mallory().board->Send(Board(picture));
    QByteArray sound;
    for (int i = 0; i < 3000; ++i)
        sound.append(static_cast<char>(i % 251));
    mallory().audio->Send(sound);
    QByteArray pictures;
    for (int i = 0; i < 50; ++i)
        pictures += QByteArray::fromStdString("\x00\x00\x80"s) + static_cast<char>('A' + i % 26);
    mallory().video->Send(pictures);

    // The first eight boards, a thousand bytes of sound and three pictures; nothing more.
    for (int picture = 1; picture <= 8; ++picture) {
        const auto got = alice().board->Next();
        ASSERT_TRUE(got) << picture;
        EXPECT_EQ(got->records[2].kind, picture);
    }
    ASSERT_TRUE(alice().audio->WaitForBytes(5 + 1000));
    ASSERT_TRUE(alice().video->WaitForBytes(kHello.size() + 12));
    ExpectNothingMore(alice(), 5 + 1000, kHello.size() + 12);
    EXPECT_EQ(alice().audio->received(), "hello" + sound.first(1000));
    EXPECT_EQ(alice().video->received(), kHello + pictures.first(12));
}

} // namespace
} // namespace kestrel::server::testing
