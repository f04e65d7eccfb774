/*
 * Exercises the room's file sharing end to end: sharing a document or room picture (announce with
 * command '6', wait for the server's '6' go-ahead, upload the archive), receiving offers (command
 * '5'), then downloading, extracting, indexing in pic.ini, keeping and opening documents, and
 * answering the server's picture list (command 'A'). FileSharingTest seeds a data root in a
 * temporary directory and binds the upload and download ports at a free offset. It points the
 * component at that root and a recording desktop, and appends each of its signals to a vector that
 * the tests inspect. Timers move only when a test advances the clock. Network work runs in the
 * event loop and is awaited with WaitUntil. ReceivedDocumentTest and PictureListTest add helpers
 * and state on top of that fixture.
 */
#include "engine/files/file_sharing.h"
#include "engine/files/transfer_connection.h"
#include "platform/data_root.h"
#include "platform/files/received_document.h"
#include "protocol/core/config_file.h"
#include "protocol/core/ports.h"
#include "protocol/files/zip_archive.h"
#include "tests/support/file_ports.h"
#include "tests/support/media_fakes.h"
#include "tests/support/room_fixture.h"
#include "tests/support/session_fakes.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Room index used for every port number, the room picture folder and the fixture's state, so all
// three agree.
constexpr int kRoom = 3;
// BMP files of every kind, good and broken (see tests/protocol/files/bmp_header_test.cpp).
const fs::path kBmpFixtures = KESTREL_BMP_FIXTURES;

// A file that cannot be opened reads as an empty string, which some tests check against.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file. A failed open is silently ignored.
void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Random bytes barely compress, so the archive stays about as large as the input. The watchdog
// test relies on that.
std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Answers like the platform's opener: later, from the event loop.
class RecordingDesktop : public files::DesktopOpenPort {
public:
    // Records the target at once but calls `done` from a queued event, so the component never sees
    // the answer inside its own Open call.
    void Open(const fs::path& target, Done done) override {
        opened.push_back(target);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, answer = answer] { done(answer); },
            Qt::QueuedConnection);
    }
    std::vector<fs::path> opened;
    // Result handed to each later Open. The failure test sets it before the document arrives.
    files::DesktopOpening answer;
};

class FileSharingTest : public RoomTest {
protected:
    // Order matters: the root is seeded before SetDataRoot, and the ports are bound before
    // portOffset is stored, because the component derives its port numbers from that offset.
    FileSharingTest() {
        root = fs::path(dir.path().toStdString());
        SeedDataRoot(root, KESTREL_DEFAULTS_DIR);
        state.serverAddress = "127.0.0.1";
        state.roomIndex = kRoom;
        state.ownLevel = 50;
        // Searches for an offset at which both file ports of kRoom are free. If there is none, the
        // test is marked failed and offset 0 is used.
        const std::optional<int> offset = ListenOnFilePorts(uploadPort, downloadPort, kRoom);
        EXPECT_TRUE(offset) << "no free pair of ports";
        state.portOffset = offset.value_or(0);
        files().SetDataRoot(root);
        files().SetDesktop(&desktop);
        // Each signal is recorded into its own vector in arrival order, so tests can check both
        // the count and the order of reports.
        QObject::connect(&files(), &FileSharing::fileReceived,
                         [this](const QString& path) { received.push_back(path.toStdString()); });
        QObject::connect(&files(), &FileSharing::pictureUpdated,
                         [this](int number) { pictures.push_back(number); });
        QObject::connect(&files(), &FileSharing::uploadFinished,
                         [this](bool sent) { uploads.push_back(sent); });
    }

    FileSharing& files() { return room.files(); }
    // Same room and offset as the component uses. Tests use it to reopen a port they closed at the
    // number the component will connect to.
    int UploadPortNumber() const { return PortFor(Channel::FileUpload, kRoom, state.portOffset); }
    int DownloadPortNumber() const {
        return PortFor(Channel::FileDownload, kRoom, state.portOffset);
    }
    fs::path RoomFolder() const { return RoomPictureFolder(root, kRoom); }
    fs::path Temp() const { return TempFilesFolder(root); }
    fs::path Kept() const { return ReceivedFilesFolder(root); }

    // A file of the user's to share.
    fs::path UserFile(const std::string& name, const std::string& bytes) {
        const fs::path file = root / "home" / name;
        fs::create_directories(file.parent_path());
        WriteAll(file, bytes);
        return file;
    }
    // The archive the server would hold for `content`.
    std::string ArchiveOf(const std::string& content) {
        // Uses the same MakeArchive as the component, so the bytes match what a server would hold
        // for `content`. Each call reuses the same two file names in home.
        const fs::path source = UserFile("source.bin", content);
        const fs::path archive = root / "home" / "source.zip";
        EXPECT_TRUE(files::MakeArchive(source, archive).ok());
        return ReadAll(archive);
    }
    // The server announces `name` of `size` bytes; the pause before fetching passes.
    void Offer(const std::string& name, std::size_t size) {
        // The size is sent as decimal text in the record's second field. Advancing by
        // kMaxOfferDelayMs lets whatever pause precedes fetching run out.
        room.RecordReceived(Command('5', name, std::to_string(size)));
        clock.Advance(kMaxOfferDelayMs);
    }
    // Reads a key of the [picname] section. It stays empty if pic.ini cannot be opened.
    std::string IndexValue(const std::string& key) {
        ConfigFile index;
        std::string value;
        if (index.Open((RoomFolder() / "pic.ini").string()))
            index.GetValue("picname", key, value);
        return value;
    }
    // Idle means no download running and nothing queued. A retry pause still counts as downloading
    // (see ADownloadCutShortOnceIsTriedAgain).
    bool WaitIdle() {
        return WaitUntil([&] { return !files().Downloading() && files().QueuedNames().empty(); });
    }

    // Declared first, so it is destroyed last, after the ports and desktop that may still refer to
    // files below it.
    QTemporaryDir dir;
    fs::path root;
    UploadPort uploadPort;
    DownloadPort downloadPort;
    RecordingDesktop desktop;
    std::vector<std::string> received;
    std::vector<int> pictures;
    std::vector<bool> uploads;
};

// --- Sharing

TEST_F(FileSharingTest, ShareAnnouncesTheArchiveAndUploadsItAfterTheGoAhead) {
    // 2500 random bytes plus 5000 'x', so the archive is neither trivial nor as large as the
    // input.
    const std::string content = RandomBytes(2500) + std::string(5000, 'x');
    prompt.answers = {true};
    // The extension comes from the last dot and is lowercased, so "Report.Final.DOC" announces the
    // token "doc".
    ASSERT_TRUE(files().ShareDocument(UserFile("Report.Final.DOC", content)));
    // Named: the chooser is gone by the time it is asked.
    EXPECT_EQ(prompt.questions, std::vector<std::string>{"是要发送这个文件吗?\nReport.Final.DOC"});

    // The outgoing archive is named after the token and sits at the data root.
    const fs::path archive = root / "doc.zip";
    ASSERT_TRUE(fs::exists(archive));
    const std::string archiveBytes = ReadAll(archive);
    // The announcement is a single '6' command: token in `from`, archive size in decimal in `to`,
    // no text.
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    EXPECT_EQ(link.sent[0].from, "doc");
    EXPECT_EQ(link.sent[0].to, std::to_string(archiveBytes.size()));
    EXPECT_EQ(link.sent[0].text, "");
    EXPECT_EQ(link.sent[0].type, CMsg().type);

    // The server answers with the same command letter '6'. That answer is the go-ahead which opens
    // the upload connection.
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil(
        [&] { return !uploadPort.connections.empty() && uploadPort.connections[0].closed; }));
    EXPECT_EQ(uploadPort.connections[0].bytes, archiveBytes);
    ASSERT_TRUE(WaitUntil([&] { return !uploads.empty(); }));
    EXPECT_EQ(uploads, std::vector<bool>{true});
    EXPECT_TRUE(prompt.messages.empty());
    // After a successful upload the archive is removed from the data root.
    EXPECT_FALSE(fs::exists(archive));

    // What went out is the file itself once expanded.
    const fs::path got = root / "got.zip";
    // Round trip: expanding the uploaded bytes must give back the exact original content.
    WriteAll(got, uploadPort.connections[0].bytes);
    ASSERT_TRUE(files::ExtractArchive(got, root / "got.doc").ok());
    EXPECT_EQ(ReadAll(root / "got.doc"), content);
}

TEST_F(FileSharingTest, ShareRules) {
    struct Case {
        std::string name;
        std::size_t size;
        int level;
        bool answer;
        std::string message; // shown, or empty
        std::string token;   // announced, or empty
    } cases[] = {
        {"notes.txt", 10, 30, true, "", "txt"},
        {"notes.txt", 10, 100, true, "", "txt"},
        {"notes.txt", 10, 29, true, "级别不够，此操作被取消！", ""},
        {"notes.txt", 10, 101, true, "级别不够，此操作被取消！", ""},
        {"notes.txt", 10, 50, false, "", ""},
        {"SETUP.EXE", 10, 50, true, "请选择正确文件", ""},
        {"setup.exe.txt", 10, 50, true, "", "txt"},
        {"page.HTML", 10, 50, true, "", "html"},
        {"letter.wri", 10, 50, true, "", "wri"},
        {"paper.pdf", 10, 50, true, "请选择正确文件", ""},
        {"README", 10, 50, true, "请选择正确文件", ""},
        {"big.doc", files::kMaxSharedFileSize, 50, true, "", "doc"},
        {"big.doc", files::kMaxSharedFileSize + 1, 50, true, "文件太大，操作被取消。", ""},
    };
    for (const Case& c : cases) {
        // The link, commands and messages are cleared before each case, so every check sees only
        // that case's effects.
        link.sent.clear();
        link.commands.clear();
        prompt.messages.clear();
        state.ownLevel = c.level;
        prompt.answers = {c.answer};
        const bool announced = files().ShareDocument(UserFile(c.name, std::string(c.size, 'a')));
        // ShareDocument returns true exactly when an announcement went out.
        EXPECT_EQ(announced, !c.token.empty()) << c.name << " " << c.level;
        EXPECT_EQ(prompt.messages.empty() ? "" : prompt.messages.back(), c.message) << c.name;
        ASSERT_EQ(link.sent.size(), c.token.empty() ? 0u : 1u) << c.name;
        if (!c.token.empty()) {
            EXPECT_EQ(link.sent[0].from, c.token) << c.name;
        }
    }
}

TEST_F(FileSharingTest, ExtensionComesFromTheFileNameOnly) {
    prompt.answers = {true};
    // A folder named "old.doc" holds a file with no extension. The extension is read from the file
    // name alone, so the share is refused.
    const fs::path file = root / "home" / "old.doc" / "report";
    fs::create_directories(file.parent_path());
    WriteAll(file, "text");
    EXPECT_FALSE(files().ShareDocument(file));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"请选择正确文件"});
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(FileSharingTest, BusyServerIsToldOnceAndALateGoAheadStillUploads) {
    prompt.answers = {true};
    ASSERT_TRUE(files().ShareDocument(UserFile("a.txt", "hello")));
    // The busy message appears at exactly kUploadBusyMs after the announcement and never again,
    // however long the wait.
    clock.Advance(kUploadBusyMs - 1);
    EXPECT_TRUE(prompt.messages.empty());
    clock.Advance(1);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"上传文件时服务器忙，请稍后重试。"});
    clock.Advance(10 * kUploadBusyMs);
    EXPECT_EQ(prompt.messages.size(), 1u);

    // The busy report does not cancel the pending share, so a late go-ahead still uploads it.
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return !uploads.empty(); }));
    EXPECT_EQ(uploads, std::vector<bool>{true});
}

TEST_F(FileSharingTest, AGoAheadNobodyAskedForSendsNothing) {
    // With nothing announced, a go-ahead is ignored without any message.
    room.RecordReceived(Command('6', ""));
    EXPECT_FALSE(files().Uploading());
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(FileSharingTest, UploadCutOffByTheWatchdogIsAFailure) {
    // Incompressible and at the limit: far more than a server that stopped reading takes.
    uploadPort.reading = false;
    prompt.answers = {true};
    ASSERT_TRUE(files().ShareDocument(UserFile("big.doc", RandomBytes(files::kMaxSharedFileSize))));
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return !uploadPort.connections.empty(); }));
    // Some progress is reported before the upload stalls, which shows the watchdog does not need a
    // transfer that never started.
    ASSERT_TRUE(WaitUntil([&] { return files().Progress() > 0; }));
    ASSERT_TRUE(files().Uploading());

    // The watchdog fires at exactly kUploadWatchdogMs: one millisecond earlier the upload still
    // runs.
    clock.Advance(files::kUploadWatchdogMs - 1);
    EXPECT_TRUE(files().Uploading());
    EXPECT_TRUE(prompt.messages.empty());
    clock.Advance(1);
    EXPECT_FALSE(files().Uploading());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"文件发送失败。"});
    EXPECT_EQ(uploads, std::vector<bool>{false});
    // A failed upload also removes the outgoing archive.
    EXPECT_FALSE(fs::exists(root / "doc.zip"));
}

TEST_F(FileSharingTest, RefusedUploadShowsTheConnectionError) {
    // Closing the port makes the connection attempt refused. The refusal text is shown and
    // uploadFinished(false) is emitted.
    uploadPort.Close();
    prompt.answers = {true};
    ASSERT_TRUE(files().ShareDocument(UserFile("a.txt", "hello")));
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return !uploads.empty(); }));
    EXPECT_EQ(uploads, std::vector<bool>{false});
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"连接的尝试被拒绝"});
}

TEST_F(FileSharingTest, PictureUpdatesNeedTheRightAndAManagementLevel) {
    const fs::path bmp = UserFile("new.bmp", "BM....");
    // Without the right nothing else is checked or asked.
    EXPECT_FALSE(files().UpdatePictureFromFile(7, bmp));
    // Without the whiteboard right this one message is shown, and no question or announcement
    // follows.
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"没白板操作权"});
    prompt.messages.clear();
    // Level 29 is below the management level this check requires, so MayUpdatePicture refuses with
    // its own message.
    state.ownLevel = 29;
    EXPECT_FALSE(files().MayUpdatePicture(true));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"只有具有管理级别才能更新图片。"});
    EXPECT_TRUE(prompt.questions.empty());
    EXPECT_TRUE(link.sent.empty());
}

// Only a BMP whose header holds together goes out as a room picture; the user is told why
// another is refused, in words for the user.
TEST_F(FileSharingTest, RoomPicturesMustBeConsistentBmpFiles) {
    // This command hands the whiteboard right to "me", which HoldsRight confirms before any case
    // runs.
    room.whiteboard().RightCommand('d', "me", 3);
    ASSERT_TRUE(room.whiteboard().HoldsRight());
    struct Case {
        const char* fixture;
        std::string message; // empty: sent
    } cases[] = {
        {"im_v3_24bpp.bmp", ""},
        {"hand_v4_32bpp_bitfields_topdown.bmp", ""},
        {"bad_png.bmp", "这个文件不是 BMP 图片，不能用作房间图片。"},
        {"bad_truncated_header.bmp", "这个 BMP 文件不完整，不能用作房间图片。"},
        {"bad_im_os2_header.bmp", "这个 BMP 文件的文件头格式不受支持，不能用作房间图片。"},
        {"bad_2bpp.bmp", "房间图片须为 1、4、8、16、24 或 32 位色的 BMP 图片。"},
        {"bad_im_rle8.bmp", "房间图片须为不压缩的 BMP 图片。"},
        {"bad_width_4097.bmp", "房间图片的宽和高须在 1 到 4096 像素之间。"},
        {"bad_rows_missing.bmp", "这个 BMP 文件的文件头与内容不符，不能用作房间图片。"},
    };
    for (const Case& c : cases) {
        link.sent.clear();
        prompt.messages.clear();
        prompt.answers = {true};
        const fs::path file = UserFile("picture.bmp", ReadAll(kBmpFixtures / c.fixture));
        // A good BMP is announced with the picture number in `from`. A bad one is refused with a
        // message naming what is wrong, before anything is sent.
        EXPECT_EQ(files().UpdatePictureFromFile(7, file), c.message.empty()) << c.fixture;
        EXPECT_EQ(prompt.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message})
            << c.fixture;
        ASSERT_EQ(link.sent.size(), c.message.empty() ? 1u : 0u) << c.fixture;
        if (c.message.empty()) {
            EXPECT_EQ(link.sent[0].from, "7");
        }
    }

    // A screenshot too wide for a room picture is refused when it would be sent.
    for (const int width : {4096, 4097}) {
        link.sent.clear();
        prompt.messages.clear();
        prompt.answers = {true};
        QImage shot(width, 1, QImage::Format_RGB32);
        shot.fill(Qt::blue);
        const std::optional<fs::path> file = files().SaveScreenshot(shot);
        ASSERT_TRUE(file);
        EXPECT_EQ(files().UpdatePictureFromScreenshot(4, *file), width == 4096) << width;
        EXPECT_EQ(link.sent.size(), width == 4096 ? 1u : 0u) << width;
        EXPECT_EQ(prompt.messages,
                  width == 4096
                      ? std::vector<std::string>{}
                      : std::vector<std::string>{"房间图片的宽和高须在 1 到 4096 像素之间。"});
    }
}

// The server offers a new picture to everyone but its sender, so the sender's own copy changes
// once the upload went out whole, and only then.
TEST_F(FileSharingTest, TheSendersOwnPictureIsReplacedOnceTheUploadWentOut) {
    room.whiteboard().RightCommand('d', "me", 3);
    const std::string oldPicture = ReadAll(kBmpFixtures / "im_v3_24bpp.bmp");
    const std::string newPicture = ReadAll(kBmpFixtures / "hand_v4_32bpp_bitfields_topdown.bmp");
    ASSERT_NE(oldPicture, newPicture);
    fs::create_directories(RoomFolder());
    // The sender already holds an older picture 7, so the test can tell whether it was replaced.
    WriteAll(RoomFolder() / "7.bmp", oldPicture);

    // Refused: the old picture stays.
    uploadPort.Close();
    prompt.answers = {true};
    ASSERT_TRUE(files().UpdatePictureFromFile(7, UserFile("refused.bmp", newPicture)));
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return !uploads.empty(); }));
    EXPECT_EQ(uploads, std::vector<bool>{false});
    EXPECT_EQ(ReadAll(RoomFolder() / "7.bmp"), oldPicture);
    EXPECT_TRUE(pictures.empty());

    // Sent: the sender's copy is what went out, before anything is offered back.
    ASSERT_TRUE(uploadPort.Listen(UploadPortNumber()));
    prompt.messages.clear();
    prompt.answers = {true};
    ASSERT_TRUE(files().UpdatePictureFromFile(7, UserFile("new.bmp", newPicture)));
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return uploads.size() == 2; }));
    EXPECT_EQ(uploads[1], true);
    // After a whole upload the sender's own copy is replaced and pictureUpdated(7) fires without
    // any download, and the picture archive 7.zip is removed.
    EXPECT_EQ(ReadAll(RoomFolder() / "7.bmp"), newPicture);
    EXPECT_EQ(pictures, std::vector<int>{7});
    EXPECT_FALSE(fs::exists(root / "7.zip"));
    EXPECT_TRUE(fs::is_empty(Temp())) << "nothing of the exchange is left behind";
    EXPECT_TRUE(received.empty()) << "nothing was received";

    // A document sent changes no picture.
    prompt.answers = {true};
    // A document shares the same upload path but must not touch pictures, so `pictures` stays at
    // the single 7.
    ASSERT_TRUE(files().ShareDocument(UserFile("notes.txt", "hello")));
    room.RecordReceived(Command('6', ""));
    ASSERT_TRUE(WaitUntil([&] { return uploads.size() == 3; }));
    EXPECT_EQ(pictures, std::vector<int>{7});
}

TEST_F(FileSharingTest, ScreenshotIsSavedAsA24BitBmpInTheTemporaryFolder) {
    QImage shot(5, 3, QImage::Format_RGB32);
    shot.fill(Qt::red);
    const std::optional<fs::path> file = files().SaveScreenshot(shot);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::equivalent(file->parent_path(), Temp()));
    // The saved name ends in "jietu.bmp" and sits in the temporary folder.
    EXPECT_TRUE(file->filename().string().ends_with("jietu.bmp"));
    const std::string bytes = ReadAll(*file);
    // 54 bytes is the 14-byte file header plus the 40-byte info header. Offset 28 is the info
    // header's bits-per-pixel field, which must read 24.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24); // bits per pixel
    // An empty image yields no file and no message.
    EXPECT_FALSE(files().SaveScreenshot(QImage()));
    EXPECT_TRUE(prompt.messages.empty()) << "no picture is not a failure";
}

TEST_F(FileSharingTest, AScreenshotThatCannotBeWrittenIsReported) {
    // A file where the temporary folder belongs: nothing can be written below it.
    const fs::path folder = Temp().parent_path(); // without the trailing separator
    // Replacing the temporary folder's parent with a regular file makes every write below it fail,
    // so the save reports its failure once.
    fs::remove_all(folder);
    WriteAll(folder, "not a folder");
    QImage shot(5, 3, QImage::Format_RGB32);
    shot.fill(Qt::red);
    EXPECT_FALSE(files().SaveScreenshot(shot));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"屏幕截图保存失败。"});
}

TEST_F(FileSharingTest, TheLevelIsCheckedBeforeAFileIsChosen) {
    state.ownLevel = 29;
    EXPECT_FALSE(files().MayShare());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"级别不够，此操作被取消！"});
    prompt.messages.clear();
    // Both ends of the 30 to 100 range pass without any message.
    for (const int level : {30, 100}) {
        state.ownLevel = level;
        EXPECT_TRUE(files().MayShare()) << level;
    }
    EXPECT_TRUE(prompt.messages.empty());
}

// --- Receiving

TEST_F(FileSharingTest, CompleteDownloadsAreExtractedRecordedAndDocumentsOpened) {
    struct Case {
        std::string name;
        std::string extracted; // in the room folder
        std::string key;       // in pic.ini
        int picture;           // announced to the board, 0 for none
        bool opened;
    } cases[] = {
        {"Ab3dEf7h9JkLdoc", "doc.doc", "doc", 0, true},
        {"Zz3dEf7h9JkL07", "7.bmp", "pic7", 7, false},
        {"Zz3dEf7h9JkL20", "20.bmp", "pic20", 20, false},
    };
    for (const Case& c : cases) {
        received.clear();
        pictures.clear();
        desktop.opened.clear();
        const std::string content =
            c.picture ? ReadAll(kBmpFixtures / "im_v3_4bpp.bmp") : "content of " + c.name;
        const std::string archive = ArchiveOf(content);
        downloadPort.replies[c.name] = {archive};
        Offer(c.name, archive.size());
        ASSERT_TRUE(WaitUntil([&] { return !received.empty(); })) << c.name;

        const fs::path extracted = RoomFolder() / c.extracted;
        EXPECT_EQ(received, std::vector<std::string>{extracted.string()}) << c.name;
        EXPECT_TRUE(fs::path(received[0]).is_absolute());
        EXPECT_EQ(ReadAll(extracted), content) << c.name;
        // The index records the offered name and the archive size, joined by a comma.
        EXPECT_EQ(IndexValue(c.key), c.name + "," + std::to_string(archive.size())) << c.name;
        EXPECT_EQ(pictures, c.picture ? std::vector<int>{c.picture} : std::vector<int>{});
        ASSERT_EQ(desktop.opened.size(), c.opened ? 1u : 0u) << c.name;
        if (c.opened) {
            const fs::path copy = desktop.opened[0];
            // Only documents are opened, and they open from a copy in the received folder, not
            // from the room folder.
            EXPECT_TRUE(fs::equivalent(copy.parent_path(), Kept()));
            EXPECT_TRUE(copy.filename().string().ends_with(".doc"));
            EXPECT_EQ(ReadAll(copy), content);
            struct stat info {};
            ASSERT_EQ(stat(copy.c_str(), &info), 0);
            // The kept copy is readable and writable by its owner only.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
    // Each offer is requested once, in the order offered.
    EXPECT_EQ(downloadPort.requested,
              (std::vector<std::string>{"Ab3dEf7h9JkLdoc", "Zz3dEf7h9JkL07", "Zz3dEf7h9JkL20"}));
    EXPECT_TRUE(prompt.messages.empty());
}

// A document of `content` arrives as `name`; returns once it was kept (the chat line is there).
class ReceivedDocumentTest : public FileSharingTest {
protected:
    fs::path Receive(const std::string& name, const std::string& content) {
        // Counts documentKept signals. If none arrives in time it returns an empty path, which
        // callers assert against.
        const std::size_t before = kept.size();
        const std::string archive = ArchiveOf(content);
        downloadPort.replies[name] = {archive};
        Offer(name, archive.size());
        EXPECT_TRUE(WaitUntil([&] { return kept.size() > before; })) << name;
        return kept.size() > before ? kept.back() : fs::path();
    }
    // The link segments of the display: their text (UTF-8) and target.
    std::vector<std::pair<std::string, std::string>> Links() {
        std::vector<std::pair<std::string, std::string>> links;
        // Only segments that carry a link target are collected, paired with their displayed text.
        for (const ChatSegment& segment : room.display().Segments())
            if (!segment.link.empty())
                links.emplace_back(Utf8(segment.text), segment.link);
        return links;
    }

    // Adds documentKept to the recorded signals, since only these tests look at kept documents.
    ReceivedDocumentTest() {
        QObject::connect(&files(), &FileSharing::documentKept,
                         [this](const QString& path) { kept.push_back(path.toStdString()); });
    }
    std::vector<fs::path> kept;
};

// The temporary name the download uses is the same for every .txt; each document is kept apart.
TEST_F(ReceivedDocumentTest, EachDocumentIsKeptUnderANameOfItsOwn) {
    const fs::path first = Receive("Ab3dEf7h9JkLtxt", "first notes");
    // Both .txt downloads extract to the same txt.txt in the room folder, so the second overwrites
    // the first there. The kept copies get distinct "Kestrel-" names with the .txt extension.
    const fs::path second = Receive("Cd3dEf7h9JkLtxt", "second notes");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::equivalent(first.parent_path(), Kept()));
    EXPECT_TRUE(fs::equivalent(second.parent_path(), Kept()));
    EXPECT_TRUE(second.filename().string().starts_with("Kestrel-"));
    EXPECT_EQ(second.extension(), ".txt");
    EXPECT_EQ(ReadAll(first), "first notes");
    EXPECT_EQ(ReadAll(second), "second notes");
    EXPECT_EQ(ReadAll(RoomFolder() / "txt.txt"), "second notes");
}

TEST_F(ReceivedDocumentTest, AChatLineNamesTheFileItsSizeAndWhoSharedItWithLinks) {
    // 2048 bytes is shown as "2.0 KB". The line carries two links: one to the kept file and one to
    // its folder.
    const fs::path file = Receive("Ab3dEf7h9JkLdoc", std::string(2048, 'x'));
    ASSERT_FALSE(file.empty());
    // Command() puts "boss" in the header as the sender, as the server does.
    EXPECT_EQ(Shown(), "系统消息: boss 分享了文件 " + file.filename().string() +
                           " (2.0 KB)  打开  打开文件夹\r\n");
    EXPECT_EQ(ShownAsReceived(), std::vector<std::string>{"boss"});
    EXPECT_EQ(Links(), (std::vector<std::pair<std::string, std::string>>{
                           {"打开", file.string()}, {"打开文件夹", file.parent_path().string()}}));

    // A record whose header names nobody: the line says only that a file arrived.
    const std::size_t shownBefore = Shown().size();
    // An empty sender in the header drops the "who shared it" wording. 4 bytes is shown as "4 B".
    CMsg anonymous;
    anonymous.SetCommandHeader("", 0, '5');
    const std::string archive = ArchiveOf("tiny");
    anonymous.from = "Xy3dEf7h9JkLtxt";
    anonymous.to = std::to_string(archive.size());
    downloadPort.replies[anonymous.from] = {archive};
    room.RecordReceived(anonymous);
    // The offer is recorded directly instead of through Offer, so the pause has to be advanced by
    // hand.
    clock.Advance(kMaxOfferDelayMs);
    ASSERT_TRUE(WaitUntil([&] { return kept.size() == 2; }));
    EXPECT_EQ(Shown().substr(shownBefore),
              "系统消息: 收到文件 " + kept[1].filename().string() + " (4 B)  打开  打开文件夹\r\n");
}

// Opening by itself follows the setting, except for pages and Flash, which wait for a click.
TEST_F(ReceivedDocumentTest, WhatOpensByItself) {
    struct Case {
        std::string token;
        bool autoOpen;
        bool opened;
    } cases[] = {
        {"txt", true, true},  {"doc", true, true},   {"txt", false, false},
        {"htm", true, false}, {"html", true, false}, {"swf", true, false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        desktop.opened.clear();
        files().SetAutoOpen(c.autoOpen);
        // A new letter for each case gives every download a distinct offered name.
        const std::string prefix =
            "Ab3dEf7h9Jk" + std::string(1, static_cast<char>('a' + serial++));
        const fs::path file = Receive(prefix + c.token, "<p>page</p>");
        ASSERT_FALSE(file.empty()) << c.token;
        EXPECT_EQ(desktop.opened, c.opened ? std::vector<fs::path>{file} : std::vector<fs::path>{})
            << c.token << " auto " << c.autoOpen;

        // The chat line's link opens it whatever the setting.
        desktop.opened.clear();
        // Opening from the chat line ignores the setting and works for both the file and its
        // folder.
        files().OpenReceived(file);
        files().OpenReceived(file.parent_path());
        EXPECT_EQ(desktop.opened, (std::vector<fs::path>{file, file.parent_path()})) << c.token;
    }
}

TEST_F(ReceivedDocumentTest, OnlyTheReceivedFolderAndItsFilesOpen) {
    const fs::path file = Receive("Ab3dEf7h9JkLtxt", "notes");
    ASSERT_FALSE(file.empty());
    desktop.opened.clear();
    // Anything outside the received folder is ignored, including a ".." path that leaves it and
    // the extracted copy in the room folder.
    for (const fs::path& elsewhere : {root / "inf.ini", root, Kept() / ".." / "inf.ini",
                                      fs::path("/etc/passwd"), RoomFolder() / "txt.txt"})
        files().OpenReceived(elsewhere);
    EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(ReceivedDocumentTest, AFailureToOpenIsToldInTheChat) {
    using Result = files::DesktopOpening::Result;
    struct Case {
        files::DesktopOpening answer;
        std::string told; // after the file's name
    } cases[] = {
        {{Result::NoHandler, 3}, "：没有能打开这种文件的程序。可以打开文件夹，用别的程序打开它。"},
        {{Result::Failed, 4}, "：打开它的程序报告了错误，退出码 4。"},
        {{Result::NoOpener, 0}, "：系统中没有打开文件的程序（xdg-open），请安装 xdg-utils。"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        desktop.answer = c.answer;
        const std::string prefix =
            "Ab3dEf7h9Jk" + std::string(1, static_cast<char>('a' + serial++));
        const fs::path file = Receive(prefix + "txt", "notes");
        ASSERT_FALSE(file.empty());
        const std::string failure =
            "系统消息: 无法打开 " + file.filename().string() + c.told + "\r\n";
        // The desktop answers through a queued event, so the failure line shows up only after the
        // event loop runs.
        ASSERT_TRUE(WaitUntil([&] { return Shown().ends_with(failure); }))
            << Shown() << "\nwanted: " << failure;
    }
    EXPECT_TRUE(prompt.messages.empty()) << "told in the chat, not in a box";
}

TEST(AutoOpenSetting, OnUnlessTheFileSaysOff) {
    struct Case {
        std::string ini;
        bool on;
    } cases[] = {
        {"[mywindow]\nautoopen=1\n", true},
        {"[mywindow]\nautoopen=0\n", false},
        {"[mywindow]\ntm=0\n", true}, // an older file without the key
        {"", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "inf.ini";
        WriteAll(file, c.ini);
        ConfigFile ini;
        ini.Open(file.string());
        EXPECT_EQ(ReadAutoOpen(ini), c.on) << c.ini;
        // Written back and read again, the other value holds.
        WriteAutoOpen(ini, !c.on);
        ASSERT_TRUE(ini.Save());
        ConfigFile reread;
        reread.Open(file.string());
        EXPECT_EQ(ReadAutoOpen(reread), !c.on) << c.ini;
    }
}

// A room that goes while a download runs (the program closes) ends it without a word: the
// download reports nothing to a room half torn down.
TEST_F(FileSharingTest, ATransferCutByItsOwnerGoingReportsNothing) {
    const std::string archive = ArchiveOf(RandomBytes(20000));
    // The reply is configured through its second and third fields, with the third set to half the
    // archive's size.
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {archive, true, archive.size() / 2};
    int reports = 0;
    // The Download is built on its own so the test can delete it mid-transfer, the way a closing
    // room does.
    auto* running = new files::Download(clock);
    QObject::connect(running, &files::Download::finished, [&reports] { ++reports; });
    int percent = 0;
    QObject::connect(running, &files::Download::progressChanged,
                     [&percent](int p) { percent = p; });
    files::Announcement announcement =
        *files::ParseAnnouncement("Ab3dEf7h9JkLtxt", std::to_string(archive.size()));
    running->Start("127.0.0.1", DownloadPortNumber(), state.link, announcement, Temp() / "txt.zip");
    // Once progress reaches 49 percent the transfer is under way, so deleting it cuts a live
    // download.
    ASSERT_TRUE(WaitUntil([&] { return percent >= 49; }));
    delete running;
    // Flushes queued events, so any finished signal already posted would be counted before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    // Deleting a running download must remove its partial archive as well as stay silent.
    EXPECT_FALSE(fs::exists(Temp() / "txt.zip")) << "no partial archive is left";
}

TEST_F(FileSharingTest, AReceivedPictureThatIsNoConsistentBmpLeavesTheOldOne) {
    // The seeded data root already holds a picture 7, which must survive both bad downloads.
    const std::string before = ReadAll(RoomFolder() / "7.bmp");
    ASSERT_FALSE(before.empty());
    for (const char* fixture : {"bad_png.bmp", "bad_huge_claim.bmp"}) {
        const std::string archive = ArchiveOf(ReadAll(kBmpFixtures / fixture));
        downloadPort.replies["Zz3dEf7h9JkL07"] = {archive};
        Offer("Zz3dEf7h9JkL07", archive.size());
        // Each fixture waits for its request and for the queue to empty before checking, and the
        // requests are cleared so the next fixture waits afresh.
        ASSERT_TRUE(WaitUntil([&] { return downloadPort.requested.size() == 1; })) << fixture;
        ASSERT_TRUE(WaitIdle());
        downloadPort.requested.clear();
        EXPECT_EQ(ReadAll(RoomFolder() / "7.bmp"), before) << fixture;
        EXPECT_TRUE(received.empty()) << fixture;
        EXPECT_TRUE(pictures.empty()) << fixture;
        // A rejected picture leaves no index entry and emits neither fileReceived nor
        // pictureUpdated.
        EXPECT_EQ(IndexValue("pic7"), "") << fixture;
    }
}

TEST_F(FileSharingTest, DownloadStopsAtTheAnnouncedSizeWhenTheServerSendsMore) {
    const std::string archive = ArchiveOf("exact");
    // The server sends 5000 extra bytes after the archive. Only the announced size is written and
    // extracted.
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {archive + std::string(5000, 'z'), false};
    Offer("Ab3dEf7h9JkLtxt", archive.size());
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(ReadAll(Temp() / "txt.zip"), archive);
    EXPECT_EQ(ReadAll(RoomFolder() / "txt.txt"), "exact");
}

TEST_F(FileSharingTest, ShortDownloadRecordsNothingAndTheQueueGoesOn) {
    const std::string archive = ArchiveOf("first");
    const std::string second = ArchiveOf(ReadAll(kBmpFixtures / "im_v3_1bpp.bmp"));
    // The document's reply is half its archive, and the second offer is a valid picture.
    downloadPort.replies["Ab3dEf7h9JkLdoc"] = {archive.substr(0, archive.size() / 2)};
    downloadPort.replies["Ab3dEf7h9JkL05"] = {second};
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLdoc", std::to_string(archive.size())));
    room.RecordReceived(Command('5', "Ab3dEf7h9JkL05", std::to_string(second.size())));
    clock.Advance(kMaxOfferDelayMs);
    // Cut short twice: tried once more, then dropped.
    ASSERT_TRUE(WaitUntil(
        [&] { return downloadPort.requested.size() == 1 && !fs::exists(Temp() / "doc.zip"); }));
    // The retry happens within kMaxRetryDelayMs. Cut short again, the document is dropped and the
    // queue moves on to picture 5.
    clock.Advance(kMaxRetryDelayMs);
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));

    EXPECT_EQ(downloadPort.requested,
              (std::vector<std::string>{"Ab3dEf7h9JkLdoc", "Ab3dEf7h9JkLdoc", "Ab3dEf7h9JkL05"}));
    EXPECT_EQ(received, std::vector<std::string>{(RoomFolder() / "5.bmp").string()});
    EXPECT_FALSE(fs::exists(RoomFolder() / "doc.doc"));
    EXPECT_FALSE(fs::exists(Temp() / "doc.zip"));
    // A dropped download leaves no extracted file, no index entry and nothing opened.
    EXPECT_EQ(IndexValue("doc"), "");
    EXPECT_TRUE(desktop.opened.empty());
}

// A connection cut once is tried again after a pause of 1 to 5 seconds, before the queue moves
// on; the second attempt brings the whole archive.
TEST_F(FileSharingTest, ADownloadCutShortOnceIsTriedAgain) {
    const std::string archive = ArchiveOf("worth the wait");
    const std::string next = ArchiveOf("next in the queue");
    downloadPort.replies["Ab3dEf7h9JkLdoc"] = {archive.substr(0, archive.size() - 10)};
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {next};
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLdoc", std::to_string(archive.size())));
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLtxt", std::to_string(next.size())));
    clock.Advance(kMaxOfferDelayMs);
    ASSERT_TRUE(WaitUntil(
        [&] { return downloadPort.requested.size() == 1 && !fs::exists(Temp() / "doc.zip"); }));
    // The full archive is served from here on, so only the retry can complete it.
    downloadPort.replies["Ab3dEf7h9JkLdoc"] = {archive};
    // While the retry pause runs, the download still counts as in progress and the next offer
    // stays queued behind it.
    EXPECT_TRUE(files().Downloading());
    EXPECT_EQ(files().QueuedNames(), std::vector<std::string>{"Ab3dEf7h9JkLtxt"});

    // Just before kMinRetryDelayMs no second connection may have been made.
    clock.Advance(kMinRetryDelayMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(downloadPort.connections, 1) << "tried again too soon";
    // Advancing to kMaxRetryDelayMs in total makes the retry certain, whatever delay was picked in
    // that range.
    clock.Advance(kMaxRetryDelayMs - kMinRetryDelayMs + 1);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(downloadPort.requested,
              (std::vector<std::string>{"Ab3dEf7h9JkLdoc", "Ab3dEf7h9JkLdoc", "Ab3dEf7h9JkLtxt"}));
    EXPECT_EQ(ReadAll(RoomFolder() / "doc.doc"), "worth the wait");
    EXPECT_EQ(ReadAll(RoomFolder() / "txt.txt"), "next in the queue");
    EXPECT_EQ(IndexValue("doc"), "Ab3dEf7h9JkLdoc," + std::to_string(archive.size()));
}

// Whatever sits at the archive's name is left alone: a planted link is not followed and an
// earlier archive is not overwritten; the download takes the next free name.
TEST_F(FileSharingTest, TheDownloadArchiveIsAlwaysANewFile) {
    WriteAll(root / "outside.txt", "must survive");
    // A symlink at txt.zip and an existing txt-2.zip occupy the first two names. Numbering starts
    // at 2, so the archive lands in txt-3.zip.
    fs::create_symlink(root / "outside.txt", Temp() / "txt.zip");
    WriteAll(Temp() / "txt-2.zip", "an earlier archive");
    const std::string archive = ArchiveOf("fresh");
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {archive};
    Offer("Ab3dEf7h9JkLtxt", archive.size());
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));

    // The symlink's target is untouched, so the link was neither followed nor replaced.
    EXPECT_EQ(ReadAll(root / "outside.txt"), "must survive");
    EXPECT_TRUE(fs::is_symlink(Temp() / "txt.zip"));
    EXPECT_EQ(ReadAll(Temp() / "txt-2.zip"), "an earlier archive");
    EXPECT_EQ(ReadAll(Temp() / "txt-3.zip"), archive);
    EXPECT_EQ(ReadAll(RoomFolder() / "txt.txt"), "fresh");
}

TEST_F(FileSharingTest, RefusedConnectAndTimeOutMoveTheQueueOn) {
    const std::string archive = ArchiveOf(ReadAll(kBmpFixtures / "im_v3_24bpp.bmp"));
    downloadPort.replies["Ab3dEf7h9JkL03"] = {archive};
    // The first download is refused; the port is back before the next one connects.
    downloadPort.Close();
    bool reopened = false;
    // The first progress report after the refusal reopens the port, before the next download
    // connects.
    QObject::connect(&files(), &FileSharing::progressChanged, [&] {
        if (!reopened)
            reopened = downloadPort.Listen(DownloadPortNumber());
    });
    // The second one meets silence: nobody uploaded it.
    room.RecordReceived(Command('5', "Ab3dEf7h9JkL01", "100"));
    room.RecordReceived(Command('5', "Ab3dEf7h9JkL02", "100"));
    room.RecordReceived(Command('5', "Ab3dEf7h9JkL03", std::to_string(archive.size())));
    clock.Advance(kMaxOfferDelayMs);
    // The second offer has no reply configured, so its download connects and then waits without
    // data.
    ASSERT_TRUE(WaitUntil([&] { return downloadPort.lastGathered == "Ab3dEf7h9JkL02"; }));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(files().QueuedNames(), std::vector<std::string>{"Ab3dEf7h9JkL03"});

    // The download watchdog ends that wait at exactly kDownloadWatchdogMs, and the queue then
    // fetches picture 3.
    clock.Advance(files::kDownloadWatchdogMs - 1);
    EXPECT_TRUE(files().Downloading());
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{(RoomFolder() / "3.bmp").string()});
    // The timed-out download leaves no archive, and neither failure writes an index entry or shows
    // a message.
    EXPECT_FALSE(fs::exists(Temp() / "2.zip"));
    EXPECT_EQ(IndexValue("pic1"), "");
    EXPECT_EQ(IndexValue("pic2"), "");
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(FileSharingTest, HostileAnnouncementsRequestNothing) {
    // Rejected offers: path characters, picture 21, a three-digit "007", an uppercase or unknown
    // token, a comma or tab in the name, a name without its twelve-character prefix, and sizes
    // that are zero, one past 4 MiB, negative, not a number or empty.
    const std::pair<std::string, std::string> offers[] = {
        {"Ab3dEf7h9JkL../x", "100"}, {"Ab3dEf7h9JkL21", "100"},
        {"Ab3dEf7h9JkLDOC", "100"},  {"Ab3dEf7h9JkL007", "100"},
        {"Ab3dEf7h9JkLexe", "100"},  {"Ab3dE,7h9JkLdoc", "100"},
        {"Ab3dE\t7h9JkLdoc", "100"}, {"doc", "100"},
        {"Ab3dEf7h9JkLdoc", "0"},    {"Ab3dEf7h9JkLdoc", "4194305"},
        {"Ab3dEf7h9JkLdoc", "-5"},   {"Ab3dEf7h9JkLdoc", "12a"},
        {"Ab3dEf7h9JkLdoc", ""},
    };
    for (const auto& [name, size] : offers)
        room.RecordReceived(Command('5', name, size));
    clock.Advance(kMaxOfferDelayMs);
    EXPECT_FALSE(files().Downloading());
    EXPECT_TRUE(files().QueuedNames().empty());
    // No request and no temporary file for any of them.
    EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(FileSharingTest, DownloadsCloseTheVideoBeingSentAndReconnectItOnceTheQueueIsEmpty) {
    UploadPort videoPort; // collects what each video connection sends
    // If the video port at this offset is taken, the test cannot watch video connections, so it is
    // skipped.
    if (!videoPort.Listen(PortFor(Channel::Video, kRoom, state.portOffset)))
        GTEST_SKIP() << "the video port of this offset is taken";
    MediaRig rig;
    Media& media = room.media();
    // The room outlives this test's devices: its recorder and camera end first.
    const std::unique_ptr<Media, void (*)(Media*)> stopDevices(&media, [](Media* m) {
        m->StopMedia();
        m->ForgetWorkers();
    });
    media.SetDataRoot(root);
    media.SetDevices(rig.Devices());
    media.ConnectVideo(state.serverAddress, PortFor(Channel::Video, kRoom, state.portOffset));
    ASSERT_TRUE(WaitUntil([&] { return media.VideoConnected(); }));
    // Grants "me" the floor, which lets StartVideo begin sending.
    media.FloorCommand('x', "me", 3);
    media.StartVideo();
    ASSERT_TRUE(media.SendingVideo());

    const std::string first = ArchiveOf("one");
    const std::string second = ArchiveOf("two");
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {first};
    downloadPort.replies["Ab3dEf7h9JkLdoc"] = {second};
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLtxt", std::to_string(first.size())));
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLdoc", std::to_string(second.size())));
    clock.Advance(kMaxOfferDelayMs);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    // Downloading sends "closevideo" on the first video connection and closes it. The second
    // connection is the reconnect made once both downloads are done.
    ASSERT_TRUE(WaitUntil([&] { return videoPort.connections.size() == 2; }));
    EXPECT_EQ(videoPort.connections[0].bytes, "closevideo");
    EXPECT_TRUE(videoPort.connections[0].closed);
    ASSERT_TRUE(WaitUntil([&] { return media.VideoConnected(); }));
    // After reconnecting, video is no longer marked as paused for a download.
    EXPECT_FALSE(media.VideoPausedForDownload());
}

TEST_F(FileSharingTest, DownloadsLeaveVideoAloneWhileNoneIsSent) {
    const std::string archive = ArchiveOf("one");
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {archive};
    Offer("Ab3dEf7h9JkLtxt", archive.size());
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    // With no video being sent, downloads neither pause nor open video.
    EXPECT_FALSE(room.media().VideoPausedForDownload());
    EXPECT_FALSE(room.media().VideoConnected());
}

// --- The picture list

class PictureListTest : public FileSharingTest {
protected:
    PictureListTest() {
        // Seeds the room index with pictures 1 and 2 under "Aa" names and sizes 100 and 200.
        ConfigFile index;
        index.Load("[picname]\npic1=Aa3dEf7h9JkL01,100\npic2=Aa3dEf7h9JkL02,200\n",
                   (RoomFolder() / "pic.ini").string());
        index.Save();
    }
    // The server's list: picture 1 unchanged but for its size, 2 replaced, 3 never fetched,
    // 4 naming another picture's number, 5 a document.
    std::string List() {
        // Entries are "name,size" separated by tabs. Picture 1 keeps its indexed name with a new
        // size, and 2 and 3 get names the index does not hold.
        return "Aa3dEf7h9JkL01,999\tBb3dEf7h9JkL02," + std::to_string(two.size()) +
               "\tBb3dEf7h9JkL03," + std::to_string(three.size()) +
               "\tBb3dEf7h9JkL09,300\tBb3dEf7h9JkLdoc,300\t";
    }
    // Initialized after the base constructor in declaration order, so `root` is set and twoBmp
    // exists before `two` archives it.
    const std::string twoBmp = ReadAll(kBmpFixtures / "im_v3_24bpp.bmp");
    const std::string two = ArchiveOf(twoBmp);
    const std::string three = ArchiveOf(ReadAll(kBmpFixtures / "im_v3_4bpp.bmp"));
};

TEST_F(PictureListTest, YesFetchesOnlyTheChangedPictures) {
    downloadPort.replies["Bb3dEf7h9JkL02"] = {two};
    downloadPort.replies["Bb3dEf7h9JkL03"] = {three};
    prompt.answers = {true};
    // The list arrives split over the record's two fields.
    const std::string list = List();
    // The list is cut at 20 characters across the record's two fields. The component must join
    // them before parsing.
    room.RecordReceived(Command('A', list.substr(0, 20), list.substr(20)));
    EXPECT_EQ(prompt.questions,
              std::vector<std::string>{"白板所用图片需要更新，这可能需要一些时间。更新吗?"});
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    ASSERT_TRUE(WaitIdle());
    // Only the new names are fetched. Picture 1 is skipped although its size differs, and its
    // entry keeps 100.
    EXPECT_EQ(downloadPort.requested,
              (std::vector<std::string>{"Bb3dEf7h9JkL02", "Bb3dEf7h9JkL03"}));
    EXPECT_EQ(pictures, (std::vector<int>{2, 3}));
    EXPECT_EQ(ReadAll(RoomFolder() / "2.bmp"), twoBmp);
    EXPECT_EQ(IndexValue("pic1"), "Aa3dEf7h9JkL01,100");
    EXPECT_EQ(IndexValue("pic2"), "Bb3dEf7h9JkL02," + std::to_string(two.size()));

    // Now the index matches: no question.
    room.RecordReceived(Command('A', List()));
    EXPECT_EQ(prompt.questions.size(), 1u);
}

TEST_F(PictureListTest, NoDropsOnlyWhatThisCheckAdded) {
    // A document offered by another user waits for its pause.
    room.RecordReceived(Command('5', "Cc3dEf7h9JkLtxt", "50"));
    prompt.answers = {false};
    // Answering no removes only the fetches this list would have added, leaving the earlier offer
    // queued.
    room.RecordReceived(Command('A', List()));
    EXPECT_EQ(prompt.questions.size(), 1u);
    EXPECT_EQ(files().QueuedNames(), std::vector<std::string>{"Cc3dEf7h9JkLtxt"});
}

TEST_F(PictureListTest, NothingToFetchAsksNothing) {
    // Malformed entries (empty, no comma) are skipped. With picture 1's name already indexed and
    // 09 not fetched, nothing is queued and no question is asked.
    room.RecordReceived(Command('A', "Aa3dEf7h9JkL01,5\t\tx\tBb3dEf7h9JkL09,300"));
    EXPECT_TRUE(prompt.questions.empty());
    EXPECT_TRUE(files().QueuedNames().empty());
}

TEST_F(FileSharingTest, TemporaryFilesOfTheLastRunAreRemoved) {
    WriteAll(Temp() / "doc.zip", "old");
    fs::create_directories(Temp() / "keep");
    // Files in the temporary folder are deleted, and the subfolder is kept.
    files().CleanTemporaryFiles();
    EXPECT_FALSE(fs::exists(Temp() / "doc.zip"));
    EXPECT_TRUE(fs::exists(Temp() / "keep"));
}

} // namespace
} // namespace kestrel::test
