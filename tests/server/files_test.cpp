/*
 * Exercises a room's file sharing end to end through the server's real ports. The fixture fills a
 * temporary folder with twenty default pictures, starts the server with those FileLimits and lets
 * users join room 3 on text connections, each from its own loopback address. Helpers drive the
 * upload handshake: command '6' with a token and a decimal size, a '6' go-ahead, then the raw
 * archive on the upload port. Downloads send a stored name on the download port and keep whatever
 * arrives before the server closes. Subclasses change one FileLimits field through the base
 * constructor to test waits, silence, queueing and document lifetime.
 */
#include "protocol/files/zip_archive.h"
#include "tests/support/room_users.h"

#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <zip.h>

namespace kestrel::server::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file in binary by streaming its buffer into a string, so zero bytes and line
// ends come back unchanged.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the parent folders first, so paths under a fresh temporary folder can be written at
// once. The temporary stream overwrites any existing file and closes at the end of the statement.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Some text that does not deflate to nothing, `size` bytes long.
std::string Document(std::size_t size, char seed) {
    // Each byte is `seed` plus a value from 0 to 60 that changes along the string, so the text
    // never becomes one repeated byte. For example, with seed 'a' every byte lies between 'a' and
    // 'a' + 60.
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>(seed + (i * 7919 + i / 13) % 61);
    return bytes;
}

// A 2 x 2 picture of 24 bits, bottom-up, as a BMP file: its fields worked out by hand.
std::string TinyBmp() {
    std::string bytes;
    // Appends `value` little-endian in `size` bytes: for example, put(70, 4) appends 0x46, 0, 0,
    // 0.
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "BM";
    put(70, 4); // 14 + 40 header bytes and two rows of 6 pixel bytes padded to 8
    put(0, 4);
    put(54, 4); // the pixels follow the headers
    // The field widths here add up to 40 bytes, the value of the first field. With the 14 bytes
    // before them, the pixels start at byte 54, the offset written above.
    for (const auto& [value, size] : {std::pair{40u, 4},
                                      {2u, 4},
                                      {2u, 4},
                                      {1u, 2},
                                      {24u, 2},
                                      {0u, 4},
                                      {16u, 4},
                                      {2835u, 4},
                                      {2835u, 4},
                                      {0u, 4},
                                      {0u, 4}})
        put(value, size);
    // Sixteen pixel bytes after 54 header bytes make 70 bytes in all, the size written in the file
    // header. That agreement is what the wrong-size case later breaks.
    bytes.append(16, '\x7f');
    return bytes;
}

// Always returns at least one part. Empty text gives one empty string, and a trailing tab gives an
// empty last part; for example, "a\tb\t" gives "a", "b" and "".
std::vector<std::string> SplitTabs(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(text.substr(start, tab - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Room 3's file sharing through the server's real ports. Alice is a host (30), bob and carol
// ordinary users; each comes from a loopback address of its own.
class FileRoom : public ::testing::Test {
protected:
    // Also names the room's folder on disk as "03", which the tests spell out when they look at
    // stored files.
    static constexpr int kRoom = 3;

    // Kept in a deque, so references returned by Join stay valid as more users join.
    struct User {
        std::string name;
        std::unique_ptr<TextConnection> text;
    };

    // Static, but it needs the pictures folder, which is why `pictures` is declared before
    // `fixture`. Each default picture is written as "N.bmp", and its bytes start with "BM picture
    // N".
    static ServerOptions Options(const QTemporaryDir& pictures, FileLimits limits = {}) {
        // The default pictures: bytes that only have to survive the trip, one per number.
        for (int number = 1; number <= 20; ++number)
            WriteBytes(fs::path(pictures.path().toStdString()) / (std::to_string(number) + ".bmp"),
                       "BM picture " + std::to_string(number) + Document(300, 'a'));
        // Only the pictures folder is overwritten; every other limit keeps the value the caller
        // passed.
        limits.defaultPictures = pictures.path().toStdString();
        ServerOptions options;
        options.files = limits;
        return options;
    }

    // Subclasses pass their own limits here. The levels given set who may upload: 30 is a host and
    // 0 an ordinary user.
    explicit FileRoom(FileLimits limits = {}) : fixture(Options(pictures, limits)) {
        fixture.AddUser("alice", 30);
        fixture.AddUser("bob", 0);
        fixture.AddUser("carol", 0);
        // 101 in this room only: in every room it would make dave a system user, who counts as 100.
        fixture.AddUser("dave", 0);
        EXPECT_TRUE(fixture.store().SetLevel("dave", kRoom, 101));
        fixture.AddUser("erin", 29);
        // Archives and extracted files are built under `work`, a folder separate from the server's
        // pictures.
        work = fs::path(workDir.path().toStdString());
    }

    // Anyone but the five named comes from one office address.
    QHostAddress AddressOf(const std::string& name) const {
        // Any name missing from this map gets 127.0.0.40. Several tests rely on this to put many
        // members, or two hosts, behind one address.
        static const std::map<std::string, int> hosts = {
            {"alice", 5}, {"bob", 6}, {"carol", 7}, {"dave", 8}, {"erin", 9}};
        const auto it = hosts.find(name);
        return QHostAddress(QStringLiteral("127.0.0.%1").arg(it == hosts.end() ? 40 : it->second));
    }

    User& Join(const std::string& name) {
        // The user is pushed only after entering. The returned reference into the deque stays
        // valid across later push_back calls.
        auto text = EnterBeside(fixture, users, name, kRoom, AddressOf(name));
        users.push_back({name, std::move(text)});
        return users.back();
    }

    void Command(User& user, char command, const std::string& from = {},
                 const std::string& to = {}) {
        // The two text fields carry the command's arguments. For '6' they are the token and the
        // archive size in decimal.
        CMsg record = CommandRecord(FullNameOf(user.name), 0, command);
        record.from = from;
        record.to = to;
        user.text->Send(record);
    }

    // The next record at `user` is command `command`.
    CMsg Expect(User& user, char command) {
        // If nothing arrives, the test fails and an empty record is returned, so callers go on
        // with empty fields instead of crashing.
        auto record = user.text->Next();
        EXPECT_TRUE(record) << user.name << " got no '" << command << "'";
        if (!record)
            return {};
        EXPECT_EQ(CommandOf(*record), command) << user.name;
        return *record;
    }

    // The room's picture list as `user` gets it: the 20 "name,size" entries.
    std::vector<std::string> PictureList(User& user) {
        Command(user, 'A');
        const CMsg list = Expect(user, 'A');
        // The list is carried across both text fields. It is joined before splitting on tabs, so
        // an entry split between the fields comes out whole.
        return SplitTabs(list.from + list.to);
    }

    // A one-entry archive of `bytes`, as a client makes it.
    std::string Archive(const std::string& bytes, const std::string& name = "shared.doc") {
        // The same name is both the file inside the archive and the stem of the archive file.
        // Calling this again with the same name overwrites both.
        const fs::path source = work / name;
        WriteBytes(source, bytes);
        const fs::path archive = work / (name + ".zip");
        EXPECT_TRUE(files::MakeArchive(source, archive).ok());
        return ReadBytes(archive);
    }

    std::unique_ptr<MediaConnection> Open(const std::string& name, int port) {
        auto connection = std::make_unique<MediaConnection>();
        // The connection comes from the user's own address. The upload tests show that the server
        // matches an upload connection to a go-ahead by address alone.
        EXPECT_TRUE(connection->Connect(port, AddressOf(name))) << name;
        return connection;
    }

    // Asks for and gets the go-ahead, then sends `archive` whole and closes.
    void Upload(User& user, const std::string& token, const std::string& archive) {
        // The announced size must equal the bytes sent; otherwise the upload counts as short or
        // bad.
        Command(user, '6', token, std::to_string(archive.size()));
        // The go-ahead must be received before connecting, because a connection with no grant
        // behind it is refused.
        Expect(user, '6');
        auto upload = Open(user.name, fixture.UploadPort(kRoom));
        upload->Send(QByteArray::fromStdString(archive));
        upload->WaitClosed();
    }

    // Fetches `name` on the download port; the bytes that came before the server closed.
    QByteArray Download(const std::string& user, const std::string& name) {
        auto download = Open(user, fixture.DownloadPort(kRoom));
        download->Send(QByteArray::fromStdString(name));
        // The server closes after sending the archive, or at once for a name it does not know, so
        // an empty result means nothing was served.
        EXPECT_TRUE(download->WaitClosed()) << "the server keeps the download open";
        return download->received();
    }

    QTemporaryDir pictures;
    QTemporaryDir workDir;
    fs::path work;
    // Must stay declared after `pictures`, because its initialiser calls Options on that folder.
    ServerFixture fixture;
    std::deque<User> users;
};

// Twelve letters or digits followed by the upload token; the picture names end in two digits
// instead.
const std::regex kAnnouncedDocument("[A-Za-z0-9]{12}doc");

TEST_F(FileRoom, ADocumentIsAnnouncedToTheOthersAndDownloadedByteForByte) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    User& carol = Join("carol");
    const std::string archive = Archive(Document(100000, 'A'));

    Upload(alice, "doc", archive);
    // Bob and carol each get a '5' record carrying the stored name in `from` and the archive size
    // in `to`.
    const CMsg atBob = Expect(bob, '5');
    const CMsg atCarol = Expect(carol, '5');
    EXPECT_TRUE(std::regex_match(atBob.from, kAnnouncedDocument)) << atBob.from;
    EXPECT_EQ(atBob.to, std::to_string(archive.size()));
    EXPECT_EQ(atCarol.from, atBob.from);
    // The uploader is not told of its own file: the next thing it hears answers its next ask.
    PictureList(alice);

    // The name may come in pieces.
    auto download = Open("bob", fixture.DownloadPort(kRoom));
    // Sending the name in two writes checks that the server collects a partial name before looking
    // it up.
    download->Send(QByteArray::fromStdString(atBob.from.substr(0, 5)));
    download->Send(QByteArray::fromStdString(atBob.from.substr(5)));
    ASSERT_TRUE(download->WaitClosed());
    EXPECT_EQ(download->received().toStdString(), archive);

    // Every upload gets a name of its own.
    Upload(alice, "doc", Archive(Document(500, 'B')));
    const CMsg second = Expect(bob, '5');
    EXPECT_TRUE(std::regex_match(second.from, kAnnouncedDocument)) << second.from;
    EXPECT_NE(second.from, atBob.from);
}

TEST_F(FileRoom, UploadsAreGrantedOnlyToHostsAndManagersWithAValidTokenAndSize) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    User& dave = Join("dave");
    User& erin = Join("erin");
    struct Case {
        const char* what;
        User& user;
        std::string token;
        std::string size;
    };
    // Two boundaries: 4194304 (4 MiB) is granted below, and one byte more is refused. Picture
    // tokens run only from 1 to 20.
    const Case refused[] = {
        {"level 0", bob, "doc", "100"},      {"level 29", erin, "doc", "100"},
        {"level 101", dave, "doc", "100"},   {"not a document type", alice, "exe", "100"},
        {"upper case", alice, "DOC", "100"}, {"a path", alice, "../x", "100"},
        {"picture 21", alice, "21", "100"},  {"a picture without the right", alice, "7", "100"},
        {"size 0", alice, "doc", "0"},       {"size over 4 MiB", alice, "doc", "4194305"},
        {"no size", alice, "doc", ""},
    };
    for (const Case& c : refused) {
        Command(c.user, '6', c.token, c.size);
        // Records on one connection are served in order: the list answers after the refusal.
        Command(c.user, 'A');
        const auto next = c.user.text->Next();
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ(CommandOf(*next), 'A') << c.what << ": the upload was granted";
    }

    const Case granted[] = {{"level 30", alice, "doc", "1"},
                            {"the largest archive", alice, "wri", "4194304"}};
    for (const Case& c : granted) {
        Command(c.user, '6', c.token, c.size);
        const CMsg goAhead = Expect(c.user, '6');
        EXPECT_EQ(goAhead.from, c.token) << c.what;
        // The grant is used up by a connection that sends nothing.
        auto upload = Open(c.user.name, fixture.UploadPort(kRoom));
        // Sending nothing still uses up the grant. Without this, the next case's go-ahead would be
        // held back, because an address gets one go-ahead at a time.
        upload->Send({});
    }
}

TEST_F(FileRoom, BadUploadsAreDiscardedAndAnnounceNothing) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    const std::string good = Archive(Document(2000, 'G'));

    // Two entries.
    const fs::path twoEntries = work / "two.zip";
    {
        int error = 0;
        // Uses libzip directly, because MakeArchive only builds one-entry archives. The buffers
        // are static so they outlive zip_close, which is when their bytes are read.
        zip_t* zip = zip_open(twoEntries.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        static const char kFirst[] = "first", kSecond[] = "second";
        zip_file_add(zip, "a.txt", zip_source_buffer(zip, kFirst, 5, 0), 0);
        zip_file_add(zip, "b.txt", zip_source_buffer(zip, kSecond, 6, 0), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    const std::string archive = Archive(Document(3000, 'S'));
    struct Case {
        const char* what;
        std::string sent; // what the upload connection carries
        bool whole;       // the announced size, or the client closes after half of it
    };
    const Case cases[] = {
        {"a two-entry archive", ReadBytes(twoEntries), true},
        {"no archive at all", "hello there", true},
        {"a short upload", archive, false},
        {"a truncated archive", archive.substr(0, archive.size() - 10), true},
    };
    for (const Case& c : cases) {
        // The size asked for is always the size of `sent`, so only the content is wrong, except in
        // the short case, where half of it is sent.
        Command(alice, '6', "doc", std::to_string(c.sent.size()));
        Expect(alice, '6');
        auto upload = Open("alice", fixture.UploadPort(kRoom));
        if (c.whole) {
            upload->Send(QByteArray::fromStdString(c.sent));
            EXPECT_TRUE(upload->WaitClosed()) << c.what << ": the server waits for more";
        } else {
            upload->Send(QByteArray::fromStdString(c.sent.substr(0, c.sent.size() / 2)));
        }
        // Closing the client side ends the short upload with fewer bytes than announced.
        upload.reset();
        // A good upload after it: bob hears of that one first.
        Upload(alice, "txt", good);
        const CMsg offered = Expect(bob, '5');
        EXPECT_EQ(offered.to, std::to_string(good.size())) << c.what << " was announced";
    }
    // Nothing of the bad ones is left in the room's folders.
    std::size_t kept = 0;
    // Counts every stored file in room 3's folders outside the "pictures" folder. Only the four
    // good uploads, one per case, may be left.
    for (const auto& entry : fs::recursive_directory_iterator(fixture.FilesFolder() / "03"))
        kept += entry.is_regular_file() && entry.path().parent_path().filename() != "pictures";
    EXPECT_EQ(kept, std::size(cases));
}

TEST_F(FileRoom, AnUploadFromAnotherAddressIsRefused) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    const std::string archive = Archive(Document(800, 'W'));
    Command(alice, '6', "doc", std::to_string(archive.size()));
    Expect(alice, '6');

    // Bob's address has no go-ahead, so the server closes this connection without storing
    // anything.
    auto stranger = Open("bob", fixture.UploadPort(kRoom));
    stranger->Send(QByteArray::fromStdString(archive));
    EXPECT_TRUE(stranger->WaitClosed());
    // The grant is still alice's.
    auto upload = Open("alice", fixture.UploadPort(kRoom));
    upload->Send(QByteArray::fromStdString(archive));
    // The announcement of alice's upload proves her grant survived the stranger's attempt.
    const CMsg offered = Expect(bob, '5');
    EXPECT_EQ(offered.to, std::to_string(archive.size()));
}

class LateUpload : public FileRoom {
protected:
    static FileLimits Limits() {
        FileLimits limits;
        // The go-ahead expires 30 ms after it is given, unless an upload connection arrives first.
        limits.uploadWait = 30ms;
        return limits;
    }
    LateUpload() : FileRoom(Limits()) {}
};

TEST_F(LateUpload, AConnectionAfterTheWaitIsRefused) {
    User& alice = Join("alice");
    Join("bob");
    const std::string archive = Archive(Document(800, 'L'));
    Command(alice, '6', "doc", std::to_string(archive.size()));
    Expect(alice, '6');
    QElapsedTimer since;
    since.start();
    // Waits twice the allowed time before connecting.
    test::WaitUntil([&] { return since.hasExpired(60); });

    auto upload = Open("alice", fixture.UploadPort(kRoom));
    upload->Send(QByteArray::fromStdString(archive));
    EXPECT_TRUE(upload->WaitClosed());
    // users[1] is bob, who would hear a '5' within 300 ms if the late upload had been accepted.
    EXPECT_FALSE(users[1].text->Next(300)) << "a late upload was announced";
}

TEST_F(FileRoom, ANewRoomListsItsDefaultPicturesAsOneEntryArchives) {
    User& bob = Join("bob");
    const std::vector<std::string> list = PictureList(bob);
    ASSERT_EQ(list.size(), 20u);
    for (int number = 1; number <= 20; ++number) {
        const std::string& entry = list[number - 1];
        char digits[3];
        // Three bytes hold the two digits and the terminating zero. For example, picture 7 gives
        // "07", the ending the stored name must have.
        std::snprintf(digits, sizeof digits, "%02d", number);
        const std::size_t comma = entry.find(',');
        ASSERT_NE(comma, std::string::npos) << entry;
        const std::string name = entry.substr(0, comma);
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9]{12}" + std::string(digits))))
            << entry;
        const QByteArray archive = Download("bob", name);
        // The size in the list must match the length of what is actually served for that name.
        EXPECT_EQ(entry.substr(comma + 1), std::to_string(archive.size())) << entry;
        const fs::path saved = work / "got.zip";
        WriteBytes(saved, archive.toStdString());
        // The archive must unpack to exactly the bytes of the default picture with that number.
        ASSERT_TRUE(files::ExtractArchive(saved, work / "got.bmp").ok()) << entry;
        EXPECT_EQ(ReadBytes(work / "got.bmp"), ReadBytes(fs::path(pictures.path().toStdString()) /
                                                         (std::to_string(number) + ".bmp")))
            << entry;
    }
}

TEST_F(FileRoom, APictureUploadReplacesThatPictureAndIsAnnouncedWithTwoDigits) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    const std::vector<std::string> before = PictureList(bob);
    // Picture uploads need the right, which alice takes here. The granted reply is 'd', and bob
    // hears 'f'.
    Command(alice, 'b');
    Expect(alice, 'd');
    Expect(bob, 'f');
    const std::string archive = Archive(TinyBmp(), "7.bmp");

    Upload(alice, "7", archive);
    const CMsg offered = Expect(bob, '5');
    EXPECT_TRUE(std::regex_match(offered.from, std::regex("[A-Za-z0-9]{12}07"))) << offered.from;
    EXPECT_EQ(offered.to, std::to_string(archive.size()));

    const std::vector<std::string> after = PictureList(bob);
    ASSERT_EQ(after.size(), 20u);
    // Index 6 is picture 7; every other entry must be unchanged.
    EXPECT_EQ(after[6], offered.from + "," + offered.to);
    for (int i = 0; i < 20; ++i) {
        if (i != 6) {
            EXPECT_EQ(after[i], before[i]) << "picture " << i + 1;
        }
    }
    EXPECT_EQ(Download("bob", offered.from).toStdString(), archive);
    // The replaced picture is gone.
    EXPECT_TRUE(Download("bob", before[6].substr(0, before[6].find(','))).isEmpty());
}

TEST_F(FileRoom, APictureThatIsNoConsistentBmpIsRefused) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    Command(alice, 'b');
    Expect(alice, 'd');
    Expect(bob, 'f');
    std::string wrongSize = TinyBmp();
    // The low byte of the file size field changes from 70 to 71.
    wrongSize[2] = 71; // the file size field disagrees with the file
    const std::pair<const char*, std::string> cases[] = {
        {"text", "BM but not a picture at all"},
        {"a PNG signature", "\x89PNG\r\n\x1a\n" + std::string(60, '\0')},
        {"a truncated BMP", TinyBmp().substr(0, 60)},
        {"a size field that disagrees", wrongSize},
    };
    for (const auto& [what, bytes] : cases) {
        // A refused picture sends no '5'. The good picture 8 uploaded after it must be the next
        // thing bob hears.
        Upload(alice, "7", Archive(bytes, "7.bmp"));
        // Nothing announced: the next thing bob hears is the good picture after it.
        const std::string good = Archive(TinyBmp(), "8.bmp");
        Upload(alice, "8", good);
        const CMsg offered = Expect(bob, '5');
        EXPECT_TRUE(offered.from.ends_with("08")) << what << " was announced";
    }
}

TEST_F(FileRoom, DownloadsOfUnknownNamesOrFromStrangersClose) {
    Join("bob");
    const std::vector<std::string> list = PictureList(users[0]);
    const std::string known = list[0].substr(0, list[0].find(','));
    // An unknown document, a path, a known name with a byte too many, and an over-long name.
    const std::string cases[] = {"zzzzzzzzzzzzdoc", "../../etc/passwd", known + "x",
                                 std::string(40, 'a')};
    for (const std::string& name : cases)
        EXPECT_TRUE(Download("bob", name).isEmpty()) << name;
    // Carol is in no room.
    EXPECT_TRUE(Download("carol", known).isEmpty());
}

class QuietDownload : public FileRoom {
protected:
    static FileLimits Limits() {
        FileLimits limits;
        // A download that has not yet sent a full name is closed after 200 ms with nothing
        // received.
        limits.downloadSilence = 200ms;
        return limits;
    }
    QuietDownload() : FileRoom(Limits()) {}
};

TEST_F(QuietDownload, SilenceClosesADownload) {
    Join("bob");
    const std::vector<std::string> list = PictureList(users[0]);
    const std::string known = list[0].substr(0, list[0].find(','));
    // Both sending nothing and sending a partial name must end in a close with no bytes.
    for (const std::string& part : {std::string(), known.substr(0, 4)}) {
        auto download = Open("bob", fixture.DownloadPort(kRoom));
        download->Send(QByteArray::fromStdString(part));
        EXPECT_TRUE(download->WaitClosed()) << "after \"" << part << "\"";
        EXPECT_TRUE(download->received().isEmpty());
    }
}

TEST_F(FileRoom, TwentyFourMembersBehindOneAddressAllGetTheDocumentAtOnce) {
    User& alice = Join("alice");
    std::vector<std::string> office;
    for (int i = 1; i <= 24; ++i) {
        office.push_back("member" + std::to_string(i));
        // Every memberN is missing from AddressOf's map, so all 24 share 127.0.0.40.
        fixture.AddUser(office.back());
        Join(office.back());
    }
    const std::string archive = Archive(Document(300000, 'N'));
    Upload(alice, "doc", archive);
    std::string name;
    // Starts at 1 because alice, the uploader, is not told of her own file. Every member gets the
    // same name.
    for (std::size_t i = 1; i < users.size(); ++i)
        name = Expect(users[i], '5').from;

    std::deque<std::unique_ptr<MediaConnection>> downloads;
    for (const std::string& member : office) {
        // All 24 download connections from one address are open at once. The address has 24
        // members, so none is refused.
        downloads.push_back(Open(member, fixture.DownloadPort(kRoom)));
        downloads.back()->Send(QByteArray::fromStdString(name));
    }
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        ASSERT_TRUE(downloads[i]->WaitClosed()) << office[i];
        EXPECT_EQ(downloads[i]->received().toStdString(), archive) << office[i];
    }
}

TEST_F(FileRoom, AnAddressHasAsManyDownloadsAsMembersThereAndTwoMore) {
    Join("bob");
    const std::vector<std::string> list = PictureList(users[0]);
    const std::string known = list[0].substr(0, list[0].find(','));
    std::deque<std::unique_ptr<MediaConnection>> open;
    // Bob alone at his address may have three downloads open (one member plus two), so the fourth
    // is closed with nothing sent.
    for (int i = 0; i < 4; ++i)
        open.push_back(Open("bob", fixture.DownloadPort(kRoom)));
    EXPECT_TRUE(open.back()->WaitClosed());
    EXPECT_TRUE(open.back()->received().isEmpty());
    // The three before it are served.
    for (int i = 0; i < 3; ++i) {
        open[i]->Send(QByteArray::fromStdString(known));
        ASSERT_TRUE(open[i]->WaitClosed()) << i;
        EXPECT_FALSE(open[i]->received().isEmpty()) << i;
    }
}

TEST_F(FileRoom, AMemberLeavingEndsTheDownloadsOfItsAddress) {
    User& bob = Join("bob");
    Join("carol");
    auto served = Open("bob", fixture.DownloadPort(kRoom));
    auto other = Open("carol", fixture.DownloadPort(kRoom));
    PictureList(bob);
    // Aborting bob's text connection makes him leave the room. Only the downloads from his address
    // end, and carol's stays connected.
    bob.text->socket().abort();
    EXPECT_TRUE(served->WaitClosed());
    EXPECT_EQ(other->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(FileRoom, AnAddressGetsOneGoAheadAtATimeAndTheNextWhenItsConnectionCame) {
    // The upload connection names nobody: two go-aheads waiting at one address could swap files.
    fixture.AddUser("frank", 30);
    fixture.AddUser("grace", 30);
    User& frank = Join("frank");
    User& grace = Join("grace");
    User& bob = Join("bob");
    const std::string archive = Archive(Document(700, 'F'));
    Command(frank, '6', "doc", std::to_string(archive.size()));
    Expect(frank, '6');
    // Grace asks while frank's go-ahead at the same address is still waiting for its connection.
    Command(grace, '6', "doc", "900");
    // No go-ahead yet: the next thing grace hears answers her next ask.
    PictureList(grace);

    // Hers comes once frank's connection has come.
    auto upload = Open("frank", fixture.UploadPort(kRoom));
    upload->Send(QByteArray::fromStdString(archive));
    EXPECT_TRUE(upload->WaitClosed());
    const CMsg goAhead = Expect(grace, '6');
    // The delayed go-ahead carries the size grace asked for.
    EXPECT_EQ(goAhead.to, "900");
    // Grace, not the uploader, also hears of frank's document, and so does bob.
    Expect(grace, '5');
    Expect(bob, '5');
}

class CrowdedDownloads : public FileRoom {
protected:
    static FileLimits Limits() {
        FileLimits limits;
        // Only one download is served at a time in the room. The silence limit is one second.
        limits.downloadsPerRoom = 1;
        limits.downloadSilence = 1000ms;
        return limits;
    }
    CrowdedDownloads() : FileRoom(Limits()) {}
};

TEST_F(CrowdedDownloads, DownloadsBeyondThoseServedWaitTheirTurnAndTheirSilenceStartsThen) {
    Join("bob");
    Join("carol");
    const std::vector<std::string> list = PictureList(users[0]);
    const std::string known = list[0].substr(0, list[0].find(','));

    // Bob's download is served and kept busy, a byte of the name at a time, for longer than the
    // silence limit; carol's waits meanwhile with its whole name sent.
    auto busy = Open("bob", fixture.DownloadPort(kRoom));
    auto waiting = Open("carol", fixture.DownloadPort(kRoom));
    waiting->Send(QByteArray::fromStdString(known));
    // Bob's name takes about 1.4 s to arrive (14 characters, 100 ms apart). Each gap is under the
    // limit, so his download stays open. Carol's connection, silent all that time, survives only
    // because its silence starts counting when it is served.
    for (char c : known) {
        QElapsedTimer since;
        since.start();
        test::WaitUntil([&] { return since.hasExpired(100); });
        busy->Send(QByteArray(1, c));
    }
    ASSERT_TRUE(busy->WaitClosed());
    ASSERT_TRUE(waiting->WaitClosed());
    // Both named the same picture, so both must receive the same bytes.
    EXPECT_EQ(waiting->received(), busy->received());
    EXPECT_FALSE(waiting->received().isEmpty());

    // The room queues as many as it has members: with one served, a third waiting one is
    // too many.
    auto first = Open("bob", fixture.DownloadPort(kRoom));
    auto second = Open("carol", fixture.DownloadPort(kRoom));
    auto third = Open("bob", fixture.DownloadPort(kRoom));
    auto fourth = Open("carol", fixture.DownloadPort(kRoom));
    EXPECT_TRUE(fourth->WaitClosed());
    EXPECT_TRUE(fourth->received().isEmpty());
    // Names are sent only after the fourth is refused, so the order of connecting alone decides
    // which one is turned away.
    for (auto* download : {first.get(), second.get(), third.get()})
        download->Send(QByteArray::fromStdString(known));
    for (auto* download : {first.get(), second.get(), third.get()}) {
        ASSERT_TRUE(download->WaitClosed());
        EXPECT_EQ(download->received(), busy->received());
    }
}

class ShortLivedDocuments : public FileRoom {
protected:
    static FileLimits Limits() {
        FileLimits limits;
        // Stored documents are removed 300 ms after upload.
        limits.documentLifetime = 300ms;
        return limits;
    }
    ShortLivedDocuments() : FileRoom(Limits()) {}
};

TEST_F(ShortLivedDocuments, AnExpiredDocumentIsRemovedWithoutAnythingElseHappening) {
    User& alice = Join("alice");
    User& bob = Join("bob");
    Upload(alice, "doc", Archive(Document(900, 'E')));
    const std::string name = Expect(bob, '5').from;
    // "0" plus the room number gives "03", matching the room folder used elsewhere.
    const fs::path stored =
        fixture.FilesFolder() / ("0" + std::to_string(kRoom)) / "documents" / (name + ".zip");
    EXPECT_TRUE(fs::exists(stored));
    // WaitUntil reports whether the file vanished before its own timeout ran out. No record is
    // sent to anyone when the document expires.
    EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(stored); }));
}

} // namespace
} // namespace kestrel::server::testing
