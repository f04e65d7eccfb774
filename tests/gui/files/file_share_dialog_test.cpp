// Button 1053 and the file-share dialog over a room, and the progress bar following real
// transfers to and from stand-ins for the server's file ports.
#include "engine/core/session.h"
#include "engine/core/session_hooks.h"
#include "gui/files/file_share_dialog.h"
#include "gui/room/main_window.h"
#include "gui/room/room_view.h"
#include "gui/widgets/picture_button.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "protocol/files/zip_archive.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/file_ports.h"
#include "tests/support/room_fixture.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fstream>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// The room index is used both as the session's room and for choosing the file ports, so the two
// agree.
constexpr int kRoom = 4;

// Each byte is drawn uniformly from 0 to 255. Data like this does not shrink when zipped, so
// transfers span many chunks.
std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

class FileShareTest : public RoomTest {
protected:
    // The data root is seeded before the room's files point at it. The ports are listened on
    // before their offset is stored, and the view is built last, on the completed state and tools.
    void SetUp() override {
        root = fs::path(dir.path().toStdString());
        SeedDataRoot(root, KESTREL_DEFAULTS_DIR);
        state.serverAddress = "127.0.0.1";
        state.roomIndex = kRoom;
        state.ownLevel = 50;
        // An empty result means no free pair of ports was found. Otherwise the offset is kept in
        // the state for the transfers to use.
        const std::optional<int> offset = ListenOnFilePorts(uploadPort, downloadPort, kRoom);
        ASSERT_TRUE(offset) << "no free pair of ports";
        state.portOffset = *offset;
        room.files().SetDataRoot(root);

        DesktopTools tools;
        // The stub records every filter it is given and returns `chosen`. An empty `chosen` plays
        // a cancelled file dialog.
        tools.chooseFile = [this](QWidget*, const QString& filter) {
            filters.push_back(filter);
            return chosen;
        };
        view = std::make_unique<RoomView>(window, room, session, state, tools);
        window.show();
        // Every change of the bar's value is recorded in order, for ExpectOneRun to check.
        QObject::connect(window.transferProgress(), &QProgressBar::valueChanged,
                         [this](int value) { bar.push_back(value); });
    }

    fs::path UserFile(const std::string& name, const std::string& bytes) {
        const fs::path file = root / "home" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // The button is clicked every time, and the view's dialog is returned, so repeated calls show
    // whether the same dialog comes back.
    FileShareDialog* OpenDialog() {
        window.button(layout::kFilesButton)->click();
        return view->fileShareDialog();
    }
    // Values rise from the first to 100 and the bar empties at the end.
    static void ExpectOneRun(const std::vector<int>& values) {
        // For example, {10, 60, 100, 0} passes: it rises strictly to 100 and then ends at 0.
        ASSERT_GE(values.size(), 3u) << "a start, steps and the end";
        EXPECT_EQ(values.back(), 0);
        EXPECT_EQ(values[values.size() - 2], 100);
        // Each value up to the 100 is compared with the one before it, so the 100 must be the
        // largest and no value may repeat.
        for (std::size_t i = 1; i + 1 < values.size(); ++i)
            EXPECT_GT(values[i], values[i - 1]) << "step " << i;
    }

    QTemporaryDir dir;
    fs::path root;
    UploadPort uploadPort;
    DownloadPort downloadPort;
    testing::DataFolder folder;
    MainWindow window{folder.root()};
    SystemClock systemClock;
    SubsystemHooks subsystems;
    SessionHooks sessionHooks;
    Session session{state, prompt, room, subsystems, sessionHooks, systemClock};
    std::unique_ptr<RoomView> view;
    fs::path chosen;
    std::vector<QString> filters;
    std::vector<int> bar;
};

TEST_F(FileShareTest, TheFilesButtonOpensOneDialogThatCancelOnlyHides) {
    EXPECT_TRUE(window.button(layout::kFilesButton)->isEnabled());
    FileShareDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("文件管理"));
    ASSERT_NE(dialog->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>()->text(),
              QStringLiteral("   与每个在线用户共享文件(文件不要超过3M)"));
    EXPECT_EQ(dialog->openButton()->text(), QStringLiteral("打开文件"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("取消"));

    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(OpenDialog(), dialog) << "the same dialog comes back";
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(FileShareTest, OpenFileSharesTheChosenDocumentOnYes) {
    chosen = UserFile("Report.TXT", "minutes of the meeting\n");
    // The single answer "yes" goes to the confirmation question asked after the file is chosen.
    prompt.answers = {true};
    FileShareDialog* dialog = OpenDialog();
    dialog->openButton()->click();

    ASSERT_EQ(filters.size(), 1u);
    // Every shared type at once first, then one type at a time.
    EXPECT_TRUE(filters[0].startsWith(
        QStringLiteral("所有支持的文件 (*.txt *.doc *.htm *.html *.bmp *.gif *.jpg *.dwg *.jpeg "
                       "*.ppt *.xls *.ico *.swf *.wri);;文档文件 (*.doc);;文本 (*.txt);;")))
        << filters[0].toStdString();
    EXPECT_EQ(prompt.questions, std::vector<std::string>{"是要发送这个文件吗?\nReport.TXT"});
    // "Report.TXT" goes out as extension "txt", in lower case, with the size of the archive
    // root/txt.zip as its second field.
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    EXPECT_EQ(link.sent[0].from, "txt");
    const fs::path archive = root / "txt.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(link.sent[0].to, std::to_string(fs::file_size(archive)));
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    // The upload is expected to stay pending, as it waits for the server's answer to command '6'.
    EXPECT_TRUE(room.files().UploadPending());
}

TEST_F(FileShareTest, RefusalsSendNothing) {
    // A level below the hosts' is refused before the file dialog opens.
    state.ownLevel = 29;
    chosen = UserFile("notes.txt", "x");
    OpenDialog()->openButton()->click();
    EXPECT_TRUE(filters.empty());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"级别不够，此操作被取消！"});

    // A program is no document, whatever the case of its extension.
    state.ownLevel = 100;
    prompt.messages.clear();
    chosen = UserFile("setup.EXE", "MZ");
    prompt.answers = {true};
    // Level 100 passes the level check, so the file dialog runs, and the ".EXE" file is refused
    // after it is chosen.
    view->fileShareDialog()->openButton()->click();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"请选择正确文件"});

    // No, or a cancelled file dialog.
    prompt.messages.clear();
    chosen = UserFile("notes.txt", "x");
    // "No" ends the first attempt after its question. The empty path then plays a cancelled
    // dialog, so only one question is asked and nothing is sent.
    prompt.answers = {false};
    view->fileShareDialog()->openButton()->click();
    chosen.clear();
    view->fileShareDialog()->openButton()->click();
    EXPECT_EQ(prompt.questions.size(), 1u);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(FileShareTest, TheProgressBarFollowsAnUpload) {
    // Random bytes do not compress: the archive goes out in many chunks.
    chosen = UserFile("photo.jpg", RandomBytes(200000));
    prompt.answers = {true};
    OpenDialog()->openButton()->click();
    ASSERT_EQ(link.commands, std::vector<char>{'6'});
    // The archive's size is read back from the field the command sent.
    const std::size_t archiveSize = std::stoul(link.sent[0].to);

    // The test plays the server answering command '6' with the same extension and size, which
    // starts the upload to uploadPort.
    room.RecordReceived(Command('6', "jpg", link.sent[0].to));
    // The wait ends only when the upload is over and the port's first connection has closed, so
    // all its bytes are counted.
    ASSERT_TRUE(WaitUntil([&] {
        return !room.files().Uploading() && !uploadPort.connections.empty() &&
               uploadPort.connections[0].closed;
    }));
    EXPECT_EQ(uploadPort.connections[0].bytes.size(), archiveSize);
    ExpectOneRun(bar);
    EXPECT_EQ(window.transferProgress()->value(), 0);
}

TEST_F(FileShareTest, TheProgressBarFollowsADownload) {
    const fs::path source = UserFile("source.bin", RandomBytes(150000));
    const fs::path archive = root / "home" / "source.zip";
    ASSERT_TRUE(files::MakeArchive(source, archive).ok());
    std::ifstream in(archive, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    downloadPort.replies["Ab3dEf7h9JkLdoc"] = {bytes};

    // The offer carries the reply's name and the archive's size. Advancing the clock by
    // kMaxOfferDelayMs lets the delayed request go out.
    room.RecordReceived(Command('5', "Ab3dEf7h9JkLdoc", std::to_string(bytes.size())));
    clock.Advance(kMaxOfferDelayMs);
    ASSERT_TRUE(WaitUntil([&] { return !downloadPort.requested.empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !room.files().Downloading(); }));
    ExpectOneRun(bar);
    EXPECT_EQ(window.transferProgress()->value(), 0);
}

// A slow download: while half the archive is in, the bar stands at half and stays there until
// more comes; then it runs to the end and empties.
TEST_F(FileShareTest, TheProgressBarMovesWithASlowDownload) {
    const fs::path source = UserFile("source.bin", RandomBytes(100000));
    const fs::path archive = root / "home" / "source.zip";
    ASSERT_TRUE(files::MakeArchive(source, archive).ok());
    std::ifstream in(archive, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The reply holds the whole archive, but per the test's comment it stops after half the bytes
    // until Resume() is called.
    downloadPort.replies["Ab3dEf7h9JkLtxt"] = {bytes, true, bytes.size() / 2};

    room.RecordReceived(Command('5', "Ab3dEf7h9JkLtxt", std::to_string(bytes.size())));
    clock.Advance(kMaxOfferDelayMs);
    QProgressBar* progress = window.transferProgress();
    // Half the bytes, rounded down: 49 for an odd size.
    ASSERT_TRUE(WaitUntil([&] { return progress->value() >= 49; })) << progress->value();
    const int half = progress->value();
    EXPECT_LE(half, 50);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(room.files().Downloading());
    // Pending events are run once more to show that the bar stays put while no bytes arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(progress->value(), half);

    // The rest of the archive is sent, and the bar must then finish its single rising run and
    // empty.
    downloadPort.Resume();
    ASSERT_TRUE(WaitUntil([&] { return !room.files().Downloading(); }));
    ExpectOneRun(bar);
    EXPECT_EQ(progress->value(), 0);
}

} // namespace
} // namespace kestrel::test
