// Logins over TLS get a session token, and every TLS connection of theirs opens with it: users
// behind one address are told apart exactly, and a connection without a live token of its own is
// closed.
#include "protocol/files/zip_archive.h"
#include "tests/support/bytes.h"
#include "tests/support/server_harness.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace kestrel::server::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kRoom = 6;

// The bytes a plain login's reply brings, up to its whole reply.
QByteArray PlainLoginBytes(ServerFixture& fixture, const std::string& name) {
    MediaConnection account;
    EXPECT_TRUE(account.Connect(fixture.AccountPort()));
    CdbMsg request;
    request.name = name;
    request.password = PasswordOf(name);
    request.code = account::kLogin;
    account.Send(RecordBytes(request));
    EXPECT_TRUE(test::WaitUntil([&] {
        RecordDecoder<CdbMsg> decoder;
        decoder.Append(account.received().constData(),
                       static_cast<std::size_t>(account.received().size()));
        CdbMsg reply;
        return decoder.DecodeNext(reply) == DecodeStatus::Ok;
    }));
    return account.received();
}

SessionToken TokenOf(const std::string& bytes) {
    SessionToken token;
    std::copy(bytes.begin(), bytes.end(), token.begin());
    return token;
}

TEST(SessionToken, ATlsLoginGetsItsTokenRightBeforeTheReplyAndAPlainOneNothingMore) {
    QTemporaryDir tls;
    ServerFixture fixture(WithTls({}, tls.path()));
    fixture.AddUser("alice");
    const QByteArray plain = PlainLoginBytes(fixture, "alice");

    const auto first = fixture.LoginOverTls("alice", PasswordOf("alice"));
    ASSERT_TRUE(first.reply && first.token);
    EXPECT_EQ(first.reply->code, 11);
    // The marker, the 16 token bytes, then exactly what a plain login gets.
    EXPECT_EQ(first.bytes.left(6).toStdString(), test::Hex("FF FE FF FF FE FF"));
    EXPECT_EQ(first.bytes.size(), plain.size() + 22);
    EXPECT_EQ(first.bytes.mid(22), plain);
    EXPECT_EQ(first.bytes.mid(6, 16).toStdString(),
              std::string(first.token->begin(), first.token->end()));

    // A new login replaces the last one, and its token with it.
    const auto second = fixture.LoginOverTls("alice", PasswordOf("alice"));
    ASSERT_TRUE(second.token);
    EXPECT_NE(*second.token, *first.token);
    TextConnection stale;
    ASSERT_TRUE(stale.ConnectTls(fixture.TlsPort(fixture.TextPort(kRoom)), first.token));
    stale.Send(EnterRecord(FullNameOf("alice"), "08:00:00"));
    EXPECT_TRUE(stale.WaitClosed());
    TextConnection current;
    ASSERT_TRUE(current.ConnectTls(fixture.TlsPort(fixture.TextPort(kRoom)), second.token));
    current.Send(EnterRecord(FullNameOf("alice"), "08:00:01"));
    const auto echo = current.Next();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->type, "-1");
}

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

// A board told apart by the picture in slot 2.
CBaibanMsg Board(int picture) {
    CBaibanMsg record;
    record.header[3] = 'z';
    record.type = "250";
    record.lastSlot = 2;
    record.changed = 1;
    record.records[2] = {picture, 200, 100, 30, 20};
    return record;
}

// Three hosts at 127.0.0.1, every channel over TLS. Address pairing would take an hour here: what
// works at once works by the session token.
class ThreeAtOneAddress : public ::testing::Test {
protected:
    struct User {
        std::string name;
        SessionToken token{};
        std::unique_ptr<TextConnection> text;
        std::unique_ptr<BoardConnection> board;
        std::unique_ptr<MediaConnection> audio;
        std::unique_ptr<MediaConnection> video;
    };

    static ServerOptions Options(const QTemporaryDir& tls) {
        ServerOptions options = WithTls({}, tls.path());
        options.board.pairWindow = std::chrono::hours(1);
        options.media.pairTimeout = std::chrono::hours(1);
        return options;
    }

    ThreeAtOneAddress() : fixture(Options(tls)) {
        for (const char* name : {"alice", "bob", "carol"}) {
            fixture.AddUser(name, 30);
            users[name].name = name;
        }
    }

    int Tls(int plainPort) const { return fixture.TlsPort(plainPort); }

    // Logs in over TLS; the side channels that come before the entry need the token.
    void LogIn(User& user) {
        const auto login = fixture.LoginOverTls(user.name, PasswordOf(user.name));
        ASSERT_TRUE(login.token) << user.name;
        user.token = *login.token;
        loginReplies[user.name] = *login.reply;
    }
    void Enter(User& user) {
        user.text = std::make_unique<TextConnection>();
        ASSERT_TRUE(user.text->ConnectTls(Tls(fixture.TextPort(kRoom)), user.token));
        user.text->Send(EnterRecordAfter(loginReplies[user.name], user.name, kRoom, "09:00:00"));
        const auto echo = user.text->Next();
        ASSERT_TRUE(echo && echo->type == "-1") << user.name;
        for (auto& [name, other] : users) {
            if (&other != &user && other.text) {
                const auto notice = other.text->Next();
                ASSERT_TRUE(notice && notice->type == "-1") << name << " about " << user.name;
            }
        }
    }
    void Open(User& user, const std::string& channel) {
        if (channel == "board") {
            user.board = std::make_unique<BoardConnection>();
            ASSERT_TRUE(user.board->ConnectTls(Tls(fixture.BoardPort(kRoom)), user.token));
            CBaibanMsg join;
            join.type = "1";
            user.board->Send(join);
            return;
        }
        auto& media = channel == "audio" ? user.audio : user.video;
        media = std::make_unique<MediaConnection>();
        ASSERT_TRUE(media->ConnectTls(
            Tls(channel == "audio" ? fixture.AudioPort(kRoom) : fixture.VideoPort(kRoom)),
            user.token));
    }
    void Command(User& user, char command, const std::string& from = {},
                 const std::string& to = {}) {
        CMsg record = CommandRecord(FullNameOf(user.name), 0, command);
        record.from = from;
        record.to = to;
        user.text->Send(record);
    }
    // `holder` asks with `ask` and gets `granted`; the others hear `toOthers`.
    void Take(User& holder, char ask, char granted, char toOthers) {
        Command(holder, ask);
        ExpectCommandAbout(*holder.text, granted, holder.name, 3);
        for (auto& [name, other] : users) {
            if (&other != &holder)
                ExpectCommandAbout(*other.text, toOthers, holder.name, 3);
        }
    }
    std::string Archive(const std::string& bytes) {
        const std::filesystem::path folder(work.path().toStdString());
        std::ofstream(folder / "shared.doc", std::ios::binary) << bytes;
        EXPECT_TRUE(files::MakeArchive(folder / "shared.doc", folder / "shared.zip").ok());
        std::ifstream in(folder / "shared.zip", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QTemporaryDir tls;
    QTemporaryDir work;
    ServerFixture fixture;
    std::map<std::string, User> users;
    std::map<std::string, CdbMsg> loginReplies;
};

TEST_F(ThreeAtOneAddress, EverySideConnectionIsItsOwnUsersWhateverTheOrder) {
    // "login NAME" and "enter NAME", or "CHANNEL NAME" to open a side connection; media may
    // come before the entry, as the client connects them.
    const std::vector<std::string> steps = {
        "login carol", "login alice", "audio carol", "login bob",   "video bob",
        "enter alice", "board alice", "video alice", "enter carol", "audio bob",
        "enter bob",   "video carol", "board bob",   "audio alice", "board carol"};
    for (const std::string& step : steps) {
        const auto space = step.find(' ');
        const std::string what = step.substr(0, space);
        User& user = users[step.substr(space + 1)];
        if (what == "login")
            LogIn(user);
        else if (what == "enter")
            Enter(user);
        else
            Open(user, what);
    }
    User &alice = users["alice"], &bob = users["bob"], &carol = users["carol"];

    // Bob's floor: alice's sound from the same address is not his, bob's reaches the others.
    Take(bob, 'v', 'x', 'y');
    const QByteArray notBobs = Samples(300, 3);
    const QByteArray bobs = Samples(500, 7);
    alice.audio->Send(notBobs);
    bob.audio->Send(bobs);
    bob.video->Send(Picture('b'));
    for (User* other : {&alice, &carol}) {
        ASSERT_TRUE(other->audio->WaitForBytes(bobs.size())) << other->name;
        ASSERT_TRUE(other->video->WaitForBytes(Picture('b').size())) << other->name;
        EXPECT_EQ(other->audio->received(), bobs) << other->name;
        EXPECT_EQ(other->video->received(), Picture('b')) << other->name;
    }
    EXPECT_TRUE(bob.audio->received().isEmpty());

    // Carol's whiteboard right: what alice draws is dropped, carol's reaches both.
    Take(carol, 'b', 'd', 'f');
    alice.board->Send(Board(4));
    carol.board->Send(Board(5));
    for (User* other : {&alice, &bob}) {
        const auto got = other->board->Next();
        ASSERT_TRUE(got) << other->name;
        EXPECT_EQ(got->records[2].kind, 5) << other->name;
    }

    // Alice's go-ahead is hers: bob's upload connection from the same address does not take it
    // (with it, it would wait for the bytes).
    const std::string archive = Archive(std::string(3000, 'k'));
    Command(alice, '6', "doc", std::to_string(archive.size()));
    ExpectCommandAbout(*alice.text, '6', "alice", 3);
    MediaConnection bobsUpload;
    ASSERT_TRUE(bobsUpload.ConnectTls(Tls(fixture.UploadPort(kRoom)), bob.token));
    EXPECT_TRUE(bobsUpload.WaitClosed());
    MediaConnection alicesUpload;
    ASSERT_TRUE(alicesUpload.ConnectTls(Tls(fixture.UploadPort(kRoom)), alice.token));
    alicesUpload.Send(QByteArray::fromStdString(archive));
    for (User* other : {&bob, &carol}) {
        auto offered = other->text->Next();
        ASSERT_TRUE(offered) << other->name;
        EXPECT_EQ(CommandOf(*offered), '5') << other->name;
        EXPECT_EQ(offered->ParseHeader().parameter, "alice") << other->name;
        EXPECT_EQ(offered->to, std::to_string(archive.size()));
    }

    // Bob leaves: exactly his side connections close, though two users stay at his address.
    CMsg leave;
    leave.type = "-2";
    leave.m_bClose = 1;
    leave.from = FullNameOf("bob");
    bob.text->Send(leave);
    EXPECT_TRUE(bob.board->WaitClosed());
    EXPECT_TRUE(bob.audio->WaitClosed());
    EXPECT_TRUE(bob.video->WaitClosed());
    for (User* other : {&alice, &carol}) {
        // The leave notice and the floor freed.
        ASSERT_TRUE(other->text->Next()) << other->name;
        ASSERT_TRUE(other->text->Next()) << other->name;
    }
    carol.board->Send(Board(6));
    const auto atAlice = alice.board->Next();
    ASSERT_TRUE(atAlice);
    EXPECT_EQ(atAlice->records[2].kind, 6);
    for (User* stays : {&alice, &carol}) {
        EXPECT_EQ(stays->audio->socket().state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(stays->video->socket().state(), QAbstractSocket::ConnectedState);
    }
}

// Connections that must not get in: each is closed. The wait for a token is short here, so
// that silence is told quickly.
class RefusedConnections : public ::testing::Test {
protected:
    static ServerOptions Options(const QTemporaryDir& tls) {
        ServerOptions options = WithTls({}, tls.path());
        options.tls.tokenWait = 1500ms;
        return options;
    }
    RefusedConnections() : fixture(Options(tls)) {
        for (const char* name : {"alice", "bob", "carol", "dave"})
            fixture.AddUser(name);
    }

    QTemporaryDir tls;
    ServerFixture fixture;
};

TEST_F(RefusedConnections, AConnectionWithoutALiveTokenOfItsOwnIsClosed) {
    SessionToken alices{};
    auto alice = fixture.EnterOverTls("alice", kRoom, "07:00:00", &alices);
    ASSERT_TRUE(alice && alice->Next());
    const auto bob = fixture.LoginOverTls("bob", PasswordOf("bob"));
    ASSERT_TRUE(bob.token);
    // Dave is logged in from the same address, not in a room: his address would let him in.
    ASSERT_TRUE(fixture.LoginOverTls("dave", PasswordOf("dave")).token);
    // Carol's login ends with her visit.
    SessionToken carols{};
    auto carol = fixture.EnterOverTls("carol", kRoom, "07:00:01", &carols);
    ASSERT_TRUE(carol && carol->Next());
    ASSERT_TRUE(alice->Next()); // carol's entry
    carol->socket().abort();
    ASSERT_TRUE(alice->Next()); // carol's leave

    const std::string enterAsDave = EncodeRecord(EnterRecord(FullNameOf("dave"), "07:00:02"));
    const std::string enterAsBob = EncodeRecord(EnterRecord(FullNameOf("bob"), "07:00:03"));
    const SessionToken made = TokenOf(test::Hex("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"));
    const auto tls = [&](int plainPort) { return fixture.TlsPort(plainPort); };
    struct Case {
        const char* what;
        int port;
        bool encrypted;
        std::optional<SessionToken> token;
        std::string firstBytes;
    };
    const Case cases[] = {
        {"missing token: silence", tls(fixture.BoardPort(kRoom)), true, std::nullopt, ""},
        {"an enter record instead of the token", tls(fixture.TextPort(kRoom)), true, std::nullopt,
         enterAsBob},
        {"a token nobody was given", tls(fixture.AudioPort(kRoom)), true, made, ""},
        {"another user's token on the text channel's enter", tls(fixture.TextPort(kRoom)), true,
         bob.token, enterAsDave},
        {"a token after its login ended, text", tls(fixture.TextPort(kRoom)), true, carols,
         EncodeRecord(EnterRecord(FullNameOf("carol"), "07:00:04"))},
        {"a token after its login ended, video", tls(fixture.VideoPort(kRoom)), true, carols, ""},
        {"a token after its login ended, download", tls(fixture.DownloadPort(kRoom)), true, carols,
         ""},
        {"plain bytes first on the TLS port", tls(fixture.UploadPort(kRoom)), false, std::nullopt,
         "plain upload bytes"},
        {"plain entry of a login over TLS", fixture.TextPort(kRoom), false, std::nullopt,
         enterAsBob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaConnection connection;
        if (c.encrypted)
            ASSERT_TRUE(connection.ConnectTls(c.port, c.token));
        else
            ASSERT_TRUE(connection.Connect(c.port));
        if (!c.firstBytes.empty())
            connection.Send(QByteArray::fromStdString(c.firstBytes));
        EXPECT_TRUE(connection.WaitClosed());
        // Nobody entered: alice heard of nobody.
        EXPECT_EQ(alice->Pending(), 0u);
    }
    // Bob's own token lets him in.
    TextConnection bobs;
    ASSERT_TRUE(bobs.ConnectTls(fixture.TlsPort(fixture.TextPort(kRoom)), bob.token));
    bobs.SendBytes(enterAsBob);
    const auto echo = bobs.Next();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->type, "-1");
}

} // namespace
} // namespace kestrel::server::testing
