/*
 * Checks KeepReceivedDocument, which copies a document from a room folder into a received folder
 * under a time-stamped name, and SystemDesktopOpen, which runs an opener command on a path and
 * reports one DesktopOpening. The fixture puts a doc.doc with every permission bit set in room_,
 * and an outside.txt in root_ that must never change. Keep defaults to token doc, file doc.doc and
 * 7 March 2024 19:15:42, which expectedCopy turns into Kestrel-240307191542.doc. The opener tests
 * wait on the Qt event loop with qWaitFor, because results arrive asynchronously.
 */
#include "platform/files/received_document.h"
#include "tests/support/desktop_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::tm March7() {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so 124 and 2 mean 2024 and March.
    time.tm_year = 124;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 19;
    time.tm_min = 15;
    time.tm_sec = 42;
    return time;
}

fs::perms ModeOf(const fs::path& file) {
    // symlink_status describes the entry itself and not a link's target, so the mode checked is
    // that of the named file.
    return fs::symlink_status(file).permissions();
}

class ReceivedDocumentTest : public ::testing::Test {
protected:
    ReceivedDocumentTest()
        : root_(dir_.path().toStdString()), room_(root_ / "images" / "03"),
          kept_(root_ / "received") {
        WriteFile(room_ / "doc.doc", "received document");
        // What arrives may carry any mode; the copy must not inherit it.
        fs::permissions(room_ / "doc.doc", fs::perms::all);
        WriteFile(root_ / "outside.txt", "must survive");
    }

    fs::path expectedCopy() const { return kept_ / "Kestrel-240307191542.doc"; }
    KeptDocument Keep(std::string_view token = "doc", const std::string& file = "doc.doc",
                      const std::tm& time = March7()) {
        return KeepReceivedDocument(room_ / file, token, kept_, time);
    }

    QTemporaryDir dir_;
    fs::path root_, room_, kept_;
};

TEST_F(ReceivedDocumentTest, ADocumentIsKeptAsAPrivateFileInAFolderMadeForIt) {
    // With umask 0 nothing filters the creation mode, so an exact owner read and write shows that
    // the copy did not take the source's all-permissions mode.
    const mode_t previous = ::umask(0);
    const KeptDocument kept = Keep();
    ::umask(previous);

    ASSERT_TRUE(kept.ok()) << kept.error;
    EXPECT_EQ(kept.file, expectedCopy());
    EXPECT_EQ(ReadFile(expectedCopy()), "received document");
    EXPECT_EQ(ModeOf(expectedCopy()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceivedDocumentTest, ANarrowUmaskStillGivesOwnerReadAndWrite) {
    // Umask 0277 removes owner write and every group and other bit, so owner write can only come
    // from a mode set in a way the umask does not filter.
    const mode_t previous = ::umask(0277);
    const KeptDocument kept = Keep();
    ::umask(previous);
    ASSERT_TRUE(kept.ok()) << kept.error;
    EXPECT_EQ(ModeOf(expectedCopy()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceivedDocumentTest, OnlyDocumentTokensAreKept) {
    // The rejected tokens cover executable kinds, wrong case, a digit, an empty token and a
    // path-climbing one. The check after the loop shows that none of them left a file in kept_.
    for (std::string_view token : {"exe", "sh", "desktop", "DOC", "7", "", "../doc"}) {
        WriteFile(room_ / "x", "payload");
        EXPECT_FALSE(Keep(token, "x").ok()) << token;
    }
    EXPECT_FALSE(fs::exists(kept_) && !fs::is_empty(kept_));
}

// Documents received in the same second all survive, each under its own name; a link planted at
// a name is neither followed nor replaced.
TEST_F(ReceivedDocumentTest, DocumentsInOneSecondGetTheNextFreeNumber) {
    fs::create_directories(kept_);
    // The unnumbered name is occupied by a link to outside.txt, so the first copy must take -2,
    // and the link's target must stay unchanged.
    fs::create_symlink(root_ / "outside.txt", expectedCopy());
    const std::string contents[] = {"first document", "second document", "third document"};
    std::vector<fs::path> copies;
    for (const std::string& content : contents) {
        WriteFile(room_ / "doc.doc", content);
        const KeptDocument kept = Keep();
        ASSERT_TRUE(kept.ok()) << kept.error;
        copies.push_back(kept.file);
    }
    // Numbering skips each name already taken: the base name is the link, then -2 and -3 are taken
    // in turn by the earlier copies.
    EXPECT_EQ(copies, (std::vector<fs::path>{kept_ / "Kestrel-240307191542-2.doc",
                                             kept_ / "Kestrel-240307191542-3.doc",
                                             kept_ / "Kestrel-240307191542-4.doc"}));
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(ReadFile(copies[i]), contents[i]);
        EXPECT_EQ(ModeOf(copies[i]), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(fs::is_symlink(expectedCopy()));
    EXPECT_EQ(ReadFile(root_ / "outside.txt"), "must survive");

    // Another second starts without a number again.
    fs::remove(expectedCopy());
    std::tm later = March7();
    later.tm_sec = 43;
    EXPECT_EQ(Keep("doc", "doc.doc", later).file, kept_ / "Kestrel-240307191543.doc");
}

TEST_F(ReceivedDocumentTest, NothingIsKeptUnlessAReceivedFileIsThere) {
    // room_ has no txt.txt, and htm.htm is a link, so both calls fail and kept_ stays empty or
    // absent.
    EXPECT_FALSE(Keep("txt", "txt.txt").ok());
    fs::create_symlink(root_ / "outside.txt", room_ / "htm.htm");
    EXPECT_FALSE(Keep("htm", "htm.htm").ok());
    EXPECT_FALSE(fs::exists(kept_) && !fs::is_empty(kept_));
}

// The opener runs as a process and is judged by how it ends, not by whether it started.
TEST(SystemDesktopOpen, TheOpenersExitStatusDecides) {
    using Result = DesktopOpening::Result;
    // Exit code 3 maps to NoHandler and other non-zero codes to Failed. A killed process reports
    // Failed with exitCode -1, and a program that cannot start gives NoOpener with exitCode 0.
    struct Case {
        QStringList command;
        Result result;
        int exitCode;
    } cases[] = {
        {{"sh", "-c", "exit 0", "sh"}, Result::Opened, 0},
        {{"sh", "-c", "exit 3", "sh"}, Result::NoHandler, 3},
        {{"sh", "-c", "exit 4", "sh"}, Result::Failed, 4},
        {{"sh", "-c", "kill -9 $$", "sh"}, Result::Failed, -1},
        {{"/nonexistent/kestrel-opener"}, Result::NoOpener, 0},
    };
    for (const Case& c : cases) {
        SystemDesktopOpen opener(c.command);
        std::vector<DesktopOpening> reports;
        opener.Open("/tmp/some file.txt",
                    [&](const DesktopOpening& opening) { reports.push_back(opening); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 10000))
            << c.command.join(u' ').toStdString();
        EXPECT_EQ(reports[0].result, c.result) << c.command.join(u' ').toStdString();
        EXPECT_EQ(reports[0].exitCode, c.exitCode) << c.command.join(u' ').toStdString();
        // Reported once, however the process ends.
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.size(), 1u) << c.command.join(u' ').toStdString();
    }
}

// The path reaches the opener as one argument, exactly: nothing in it is read by a shell.
TEST(SystemDesktopOpen, ThePathIsTheOpenersLastArgumentAsItIs) {
    QTemporaryDir dir;
    const fs::path out = fs::path(dir.path().toStdString()) / "argument";
    SystemDesktopOpen opener(
        {"sh", "-c", "printf %s \"$1\" > \"$0\"", QString::fromStdString(out.string())});
    // The path holds a space, a semicolon, a comment sign and a command substitution; the equality
    // check below shows that none of them was interpreted.
    const fs::path path = "/tmp/kestrel test/Kestrel-240307191542.doc; rm -rf ~ #$(x)";
    bool done = false;
    opener.Open(path, [&](const DesktopOpening& opening) {
        EXPECT_EQ(opening.result, DesktopOpening::Result::Opened);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(ReadFile(out), path.string());
}

} // namespace
} // namespace kestrel::files
