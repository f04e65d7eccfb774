#include "protocol/core/gbk.h"
#include "tests/support/room_users.h"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Room 2's voice floor and media through the server's real ports. Each user comes from a
// loopback address of its own and has its own roster image, so a record naming the wrong user or
// carrying the wrong image shows.
class MediaRoom : public ::testing::Test {
protected:
    static constexpr int kRoom = 2;

    struct User {
        std::string name;
        int image = 0;
        std::unique_ptr<TextConnection> text;
        std::unique_ptr<MediaConnection> audio;
        std::unique_ptr<MediaConnection> video;
    };

    static ServerOptions WithMediaLimits(MediaLimits limits) {
        ServerOptions options;
        options.media = limits;
        return options;
    }

    explicit MediaRoom(ServerOptions options = {}) : fixture(options) {
        int image = 5;
        for (const char* name : {"alice", "bob", "carol", "dave"}) {
            fixture.AddUser(name, 0, image);
            images[name] = image;
            hosts[name] = image;
            image += 2;
        }
    }

    QHostAddress AddressOf(const std::string& name) const {
        return QHostAddress(QStringLiteral("127.0.0.%1").arg(hosts.at(name)));
    }

    // Enters the room (its own echo read, and the notices of it at the others) from the user's
    // address.
    User& Join(const std::string& name) {
        auto text = EnterBeside(fixture, users, name, kRoom, AddressOf(name));
        users.push_back({name, images.at(name), std::move(text), {}, {}});
        return users.back();
    }
    std::unique_ptr<MediaConnection> OpenMedia(const std::string& name, int port) {
        auto connection = std::make_unique<MediaConnection>();
        EXPECT_TRUE(connection->Connect(port, AddressOf(name))) << name;
        return connection;
    }
    void OpenAudio(User& user) { user.audio = OpenMedia(user.name, fixture.AudioPort(kRoom)); }
    void OpenVideo(User& user) { user.video = OpenMedia(user.name, fixture.VideoPort(kRoom)); }

    std::vector<std::reference_wrapper<User>> Present() { return Connected(users); }
    void Command(User& user, char command) {
        user.text->Send(CommandRecord(MakeFullName(user.image, 1, user.name, ""), 0, command));
    }
    // The next text record of `at` is `command` naming `about` with its image.
    void ExpectFloor(User& at, char command, const User& about) {
        ExpectCommandAbout(*at.text, command, about.name, about.image);
    }
    // `holder` asks for the floor and gets it; everyone else hears whose it is.
    void TakeFloor(User& holder) {
        Command(holder, 'v');
        ExpectFloor(holder, 'x', holder);
        for (User& other : Present()) {
            if (&other != &holder)
                ExpectFloor(other, 'y', holder);
        }
    }
    // The next text record of `user` is the chat line `text` (nothing came before it).
    static void ExpectChat(User& user, const std::string& text) {
        const auto line = user.text->Next();
        ASSERT_TRUE(line) << user.name;
        EXPECT_EQ(CommandOf(*line), '*') << user.name;
        EXPECT_EQ(line->text, text) << user.name;
    }
    void Chat(User& user, const std::string& text) {
        user.text->Send(
            ChatRecord(MakeFullName(user.image, 1, user.name, ""), Gbk("所有人"), text));
    }

    ServerFixture fixture;
    std::map<std::string, int> images;
    std::map<std::string, int> hosts; // the last byte of the user's loopback address
    std::deque<User> users;
};

TEST_F(MediaRoom, TheFloorGoesToTheFirstAskerAndOnlyItsHolderGivesItBack) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    TakeFloor(alice);

    // Asking while it is held, or giving up what one does not hold, does nothing.
    Command(bob, 'v');
    Command(bob, 'w');
    Chat(bob, "after");
    ExpectChat(bob, "after");
    ExpectChat(alice, "after");

    // The holder giving it up: everyone hears it is free, the giver too.
    Command(alice, 'w');
    ExpectFloor(alice, 'h', alice);
    ExpectFloor(bob, 'h', alice);
    TakeFloor(bob);

    // A newcomer learns the holder right after its enter record.
    User& carol = Join("carol");
    ExpectFloor(carol, 'y', bob);
    Chat(carol, "hello");
    for (User* user : {&alice, &bob, &carol})
        ExpectChat(*user, "hello");
}

TEST_F(MediaRoom, AHolderThatLeavesOrLosesItsConnectionFreesTheFloor) {
    const struct {
        const char* holder;
        bool lost; // the connection breaks rather than a leave record
    } ends[] = {{"bob", false}, {"carol", true}};
    User& alice = Join("alice");
    Join("bob");
    Join("carol");
    for (const auto& end : ends) {
        User& holder = *std::find_if(users.begin(), users.end(),
                                     [&](const User& u) { return u.name == end.holder; });
        OpenAudio(holder);
        TakeFloor(holder);
        if (end.lost) {
            holder.text->socket().abort();
        } else {
            CMsg leave;
            leave.type = "-2";
            leave.m_bClose = 1;
            leave.from = MakeFullName(holder.image, 1, holder.name, "");
            holder.text->Send(leave);
            EXPECT_TRUE(holder.text->WaitClosed());
        }
        for (User& other : Present()) {
            const auto notice = other.text->Next();
            ASSERT_TRUE(notice) << other.name;
            EXPECT_EQ(notice->type, "-2") << other.name;
            ExpectFloor(other, 'h', holder);
        }
        // Its media connections go with it.
        EXPECT_TRUE(holder.audio->WaitClosed()) << end.holder;
    }
    TakeFloor(alice);
}

QByteArray Samples(int count, int seed) {
    QByteArray samples(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<char>((i * seed + seed) & 0xFF);
    return samples;
}

TEST_F(MediaRoom, TheHoldersSoundReachesEveryOtherListenerAndNobodyElsesDoes) {
    for (const char* name : {"alice", "bob", "carol"})
        OpenAudio(Join(name));
    User &alice = users[0], &bob = users[1], &carol = users[2];
    TakeFloor(alice);

    bob.audio->Send("not the holder");
    const QByteArray first = Samples(800, 3);
    alice.audio->Send(first);
    // Giving up the floor starts with a 'q' on the audio channel; it is a sample like any other.
    alice.audio->Send("q");
    QByteArray expected = first + "q";
    for (User* listener : {&bob, &carol}) {
        ASSERT_TRUE(listener->audio->WaitForBytes(expected.size())) << listener->name;
        EXPECT_EQ(listener->audio->received(), expected) << listener->name;
    }

    Command(alice, 'w');
    ExpectFloor(alice, 'h', alice);
    ExpectFloor(bob, 'h', alice);
    ExpectFloor(carol, 'h', alice);
    alice.audio->Send("no longer the holder");
    TakeFloor(bob);
    const QByteArray second = Samples(1600, 7);
    bob.audio->Send(second);
    ASSERT_TRUE(alice.audio->WaitForBytes(second.size()));
    EXPECT_EQ(alice.audio->received(), second);
    expected += second;
    ASSERT_TRUE(carol.audio->WaitForBytes(expected.size()));
    EXPECT_EQ(carol.audio->received(), expected);
    // Nothing comes back to the one who talked.
    EXPECT_EQ(bob.audio->received(), first + "q");
}

// Pictures as the coder writes them: a start code, then bytes without one.
const QByteArray kPicture1 = QByteArray::fromStdString("\x00\x00\x80\x02first picture"s);
const QByteArray kPicture2 = QByteArray::fromStdString("\x00\x00\x82\x06second\x00\x00\x84x"s);
const QByteArray kPicture3 = QByteArray::fromStdString("\x00\x00\x81\x0Athird"s);

// A long pause: only start codes and the end of the stream end a picture within a test.
class MediaRoomSlowPause : public MediaRoom {
protected:
    MediaRoomSlowPause() : MediaRoom(WithMediaLimits({.picturePause = 800ms})) {}
};

TEST_F(MediaRoomSlowPause, TheHoldersPicturesReachTheOthersWholeAndNobodyElsesDo) {
    for (const char* name : {"alice", "bob", "carol"})
        OpenVideo(Join(name));
    User &alice = users[0], &bob = users[1], &carol = users[2];
    TakeFloor(alice);

    bob.video->Send(kPicture3); // not the holder
    // Two pictures and the start of a third in one write, the rest of it and the goodbye in the
    // next; bytes before the first start code are no picture.
    alice.video->Send("noise" + kPicture1 + kPicture2 + kPicture3.first(6));
    alice.video->Send(kPicture3.sliced(6) + "closevideo");
    const QByteArray expected = kPicture1 + kPicture2 + kPicture3;
    for (User* viewer : {&bob, &carol}) {
        ASSERT_TRUE(viewer->video->WaitForBytes(expected.size())) << viewer->name;
        EXPECT_EQ(viewer->video->received(), expected) << viewer->name;
    }

    // A picture no client sends (larger than any receiver reads at once) goes nowhere.
    QByteArray huge = kPicture1;
    huge.append(60000, 'h');
    alice.video->Send(huge + kPicture2);
    ASSERT_TRUE(carol.video->WaitForBytes(expected.size() + kPicture2.size()));
    EXPECT_EQ(carol.video->received(), expected + kPicture2);
    EXPECT_TRUE(alice.video->received().isEmpty());
}

TEST_F(MediaRoom, APictureGoesOutWhenItsSenderPauses) {
    for (const char* name : {"alice", "bob"})
        OpenVideo(Join(name));
    TakeFloor(users[0]);
    users[0].video->Send(kPicture1);
    ASSERT_TRUE(users[1].video->WaitForBytes(kPicture1.size()));
    EXPECT_EQ(users[1].video->received(), kPicture1);
}

TEST_F(MediaRoom, ConnectionsMadeBeforeEnteringBelongToTheUserThatEntersFromThere) {
    // The client connects its video first, and its audio before its enter record goes out.
    auto earlyVideo = OpenMedia("alice", fixture.VideoPort(kRoom));
    auto earlyAudio = OpenMedia("alice", fixture.AudioPort(kRoom));
    User& alice = Join("alice");
    alice.video = std::move(earlyVideo);
    alice.audio = std::move(earlyAudio);
    User& bob = Join("bob");
    OpenAudio(bob);
    OpenVideo(bob);
    TakeFloor(bob);
    bob.audio->Send(Samples(400, 5));
    bob.video->Send(kPicture1 + kPicture2);
    ASSERT_TRUE(alice.audio->WaitForBytes(400));
    EXPECT_EQ(alice.audio->received(), Samples(400, 5));
    ASSERT_TRUE(alice.video->WaitForBytes(kPicture1.size()));
    EXPECT_EQ(alice.video->received().first(kPicture1.size()), kPicture1);
}

TEST_F(MediaRoom, AReconnectBelongsToItsUserOnceTheOldConnectionHasGone) {
    User& alice = Join("alice");
    OpenAudio(alice);
    User& bob = Join("bob");
    OpenAudio(bob);
    // Unmuting: a new audio connection while the server may still see the old one.
    auto again = OpenMedia("alice", fixture.AudioPort(kRoom));
    alice.audio.reset();
    TakeFloor(bob);
    bob.audio->Send(Samples(300, 11));
    ASSERT_TRUE(again->WaitForBytes(300));
    EXPECT_EQ(again->received(), Samples(300, 11));
}

TEST_F(MediaRoom, SeveralUsersBehindOneAddressGetTheirConnectionsInTurn) {
    // alice and dave share an address; each connects right after entering.
    hosts["dave"] = hosts["alice"];
    User& alice = Join("alice");
    OpenAudio(alice);
    User& dave = Join("dave");
    OpenAudio(dave);
    User& bob = Join("bob");
    OpenAudio(bob);
    TakeFloor(dave);
    dave.audio->Send(Samples(200, 13));
    for (User* listener : {&alice, &bob}) {
        ASSERT_TRUE(listener->audio->WaitForBytes(200)) << listener->name;
        EXPECT_EQ(listener->audio->received(), Samples(200, 13)) << listener->name;
    }
}

class MediaRoomShortWait : public MediaRoom {
protected:
    MediaRoomShortWait() : MediaRoom(WithMediaLimits({.pairTimeout = 200ms})) {}
};

TEST_F(MediaRoomShortWait, AConnectionWhoseUserNeverEntersIsClosed) {
    Join("alice");
    auto stranger = OpenMedia("bob", fixture.VideoPort(kRoom));
    auto strangerAudio = OpenMedia("bob", fixture.AudioPort(kRoom));
    EXPECT_TRUE(stranger->WaitClosed());
    EXPECT_TRUE(strangerAudio->WaitClosed());
}

// A stream of numbered four-byte samples: where a piece came from shows in its bytes.
QByteArray Numbered(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const char number[4] = {static_cast<char>(i >> 24), static_cast<char>(i >> 16),
                                static_cast<char>(i >> 8), static_cast<char>(i)};
        bytes.append(number, 4);
    }
    return bytes;
}

// A holder that sends far faster than real time, as this test does, is paced; here it is not.
class MediaRoomUnpaced : public MediaRoom {
protected:
    static MediaLimits Limits() {
        MediaLimits limits;
        limits.audioBytes = {1 << 30, 1000ms};
        return limits;
    }
    MediaRoomUnpaced() : MediaRoom(WithMediaLimits(Limits())) {}
};

TEST_F(MediaRoomUnpaced, AListenerThatDoesNotReadCostsAtMostTwoSecondsOfSound) {
    for (const char* name : {"alice", "bob", "carol"})
        OpenAudio(Join(name));
    User &alice = users[0], &bob = users[1], &carol = users[2];
    bob.audio->PauseReading();
    TakeFloor(alice);

    // Far more than every buffer on the way to bob holds, block after block as carol keeps up.
    const QByteArray sound = Numbered(800 * 160); // 640 blocks of 800 bytes
    for (qsizetype at = 0; at < sound.size(); at += 800) {
        alice.audio->Send(sound.sliced(at, 800));
        ASSERT_TRUE(carol.audio->WaitForBytes(at + 800));
    }
    EXPECT_EQ(carol.audio->received(), sound);
    // 8000 samples a second, two seconds held for bob; at most one block of the holder's is
    // half written beside them.
    EXPECT_LE(fixture.server().MediaHeldBytes(), 16000 + 4000);

    // Once bob reads again he gets the newest sound last, and far from all of it.
    bob.audio->ResumeReading();
    ASSERT_TRUE(test::WaitUntil([&] { return bob.audio->received().endsWith(sound.last(800)); }));
    EXPECT_LT(bob.audio->received().size(), sound.size() / 2);
}

} // namespace
} // namespace kestrel::server::testing
