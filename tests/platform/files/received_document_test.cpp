#include "platform/files/received_document.h"
#include "tests/support/desktop_fixture.h"

#include <QDesktopServices>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class RecordingDesktop : public DesktopOpenPort {
public:
    bool OpenFile(const fs::path& file) override {
        opened.push_back(file);
        return answer;
    }
    std::vector<fs::path> opened;
    bool answer = true;
};

std::tm March7() {
    std::tm time{};
    time.tm_year = 124;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 19;
    time.tm_min = 15;
    time.tm_sec = 42;
    return time;
}

fs::perms ModeOf(const fs::path& file) {
    return fs::symlink_status(file).permissions();
}

class ReceivedDocumentTest : public ::testing::Test {
protected:
    ReceivedDocumentTest()
        : root_(dir_.path().toStdString()), room_(root_ / "images" / "03"),
          temp_(root_ / "images" / "tempfiles") {
        fs::create_directories(temp_);
        WriteFile(room_ / "doc.doc", "received document");
        // What arrives may carry any mode; the copy must not inherit it.
        fs::permissions(room_ / "doc.doc", fs::perms::all);
        WriteFile(root_ / "outside.txt", "must survive");
    }

    fs::path expectedCopy() const { return temp_ / "Kestrel-240307191542.doc"; }

    QTemporaryDir dir_;
    fs::path root_, room_, temp_;
    RecordingDesktop desktop_;
};

TEST_F(ReceivedDocumentTest, APrivateCopyIsHandedToTheDesktop) {
    const mode_t previous = ::umask(0);
    const OpenedDocument opened =
        OpenReceivedDocument(room_ / "doc.doc", "doc", temp_, March7(), desktop_);
    ::umask(previous);

    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_EQ(opened.copy, expectedCopy());
    EXPECT_EQ(desktop_.opened, std::vector<fs::path>{expectedCopy()});
    EXPECT_EQ(ReadFile(expectedCopy()), "received document");
    EXPECT_EQ(ModeOf(expectedCopy()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceivedDocumentTest, ANarrowUmaskStillGivesOwnerReadAndWrite) {
    const mode_t previous = ::umask(0277);
    const OpenedDocument opened =
        OpenReceivedDocument(room_ / "doc.doc", "doc", temp_, March7(), desktop_);
    ::umask(previous);
    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_EQ(ModeOf(expectedCopy()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceivedDocumentTest, OnlyDocumentTokensAreOpened) {
    for (std::string_view token : {"exe", "sh", "desktop", "DOC", "7", "", "../doc"}) {
        WriteFile(room_ / "x", "payload");
        const OpenedDocument opened =
            OpenReceivedDocument(room_ / "x", token, temp_, March7(), desktop_);
        EXPECT_FALSE(opened.ok()) << token;
    }
    EXPECT_TRUE(desktop_.opened.empty());
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Copies opened in the same second all survive: the viewer of the first may still be reading it.
// A link planted at a name is neither followed nor replaced.
TEST_F(ReceivedDocumentTest, CopiesInOneSecondGetTheNextFreeNumber) {
    fs::create_symlink(root_ / "outside.txt", expectedCopy());
    const std::string contents[] = {"first document", "second document", "third document"};
    std::vector<fs::path> copies;
    for (const std::string& content : contents) {
        WriteFile(room_ / "doc.doc", content);
        const OpenedDocument opened =
            OpenReceivedDocument(room_ / "doc.doc", "doc", temp_, March7(), desktop_);
        ASSERT_TRUE(opened.ok()) << opened.error;
        copies.push_back(opened.copy);
    }
    EXPECT_EQ(copies, (std::vector<fs::path>{temp_ / "Kestrel-240307191542-2.doc",
                                             temp_ / "Kestrel-240307191542-3.doc",
                                             temp_ / "Kestrel-240307191542-4.doc"}));
    EXPECT_EQ(desktop_.opened, copies);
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
    EXPECT_EQ(OpenReceivedDocument(room_ / "doc.doc", "doc", temp_, later, desktop_).copy,
              temp_ / "Kestrel-240307191543.doc");
}

TEST_F(ReceivedDocumentTest, NothingIsOpenedUnlessAReceivedFileIsThere) {
    EXPECT_FALSE(OpenReceivedDocument(room_ / "txt.txt", "txt", temp_, March7(), desktop_).ok());
    fs::create_symlink(root_ / "outside.txt", room_ / "htm.htm");
    EXPECT_FALSE(OpenReceivedDocument(room_ / "htm.htm", "htm", temp_, March7(), desktop_).ok());
    EXPECT_TRUE(desktop_.opened.empty());
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(ReceivedDocumentTest, ADesktopWithoutAHandlerIsReported) {
    desktop_.answer = false;
    const OpenedDocument opened =
        OpenReceivedDocument(room_ / "doc.doc", "doc", temp_, March7(), desktop_);
    EXPECT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error.empty());
    EXPECT_EQ(desktop_.opened.size(), 1u);
}

// Stands in for the desktop's handler of file URLs.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(SystemDesktopOpen, HandsTheDesktopAFileUrlOfTheExactPath) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const fs::path path = "/tmp/kestrel test/Kestrel-240307191542.doc; rm -rf ~ #$(x)";
    EXPECT_TRUE(SystemDesktopOpen().OpenFile(path));
    QDesktopServices::unsetUrlHandler("file");

    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), path.string());
}

} // namespace
} // namespace kestrel::files

#include "received_document_test.moc"
