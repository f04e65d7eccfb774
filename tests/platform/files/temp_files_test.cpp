/*
 * Checks the time-stamped names given to opened copies and screenshots, CleanTempFolder on the
 * data root's temp folder, and SystemScreenGrab when there is no screen. The cleanup fixture puts
 * files outside the temp folder that must survive. Inside the temp folder it places a plain file,
 * an opened copy, a dot file and a subfolder with content.
 */
#include "platform/data_root.h"
#include "platform/files/screen_grab.h"
#include "platform/files/temp_files.h"
#include "tests/support/desktop_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    // Takes calendar values and shifts them to std::tm's convention of years since 1900 and months
    // counted from zero.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(TempFileNames, AreStampedWithTheLocalTime) {
    EXPECT_EQ(OpenedCopyName(LocalTime(2024, 3, 7, 19, 15, 42), "doc"), "Kestrel-240307191542.doc");
    EXPECT_EQ(OpenedCopyName(LocalTime(2009, 1, 2, 3, 4, 5), "html"), "Kestrel-090102030405.html");
    // Number 1 adds no suffix, while 12 appends -12 before the extension.
    EXPECT_EQ(OpenedCopyName(LocalTime(2009, 1, 2, 3, 4, 5), "html", 1),
              "Kestrel-090102030405.html");
    EXPECT_EQ(OpenedCopyName(LocalTime(2009, 1, 2, 3, 4, 5), "txt", 12),
              "Kestrel-090102030405-12.txt");
    // Screenshots use the same yymmddhhmmss stamp followed by jietu and the bmp extension.
    EXPECT_EQ(ScreenshotName(LocalTime(2024, 12, 31, 23, 59, 58)), "Kestrel-241231235958jietu.bmp");
}

class CleanupTest : public ::testing::Test {
protected:
    CleanupTest() : root_(dir_.path().toStdString()), temp_(TempFilesFolder(root_)) {
        WriteFile(root_ / "outside" / "keep.txt", "outside file");
        WriteFile(root_ / "outside" / "folder" / "deep.txt", "outside folder");
        WriteFile(temp_ / "doc.zip", "archive");
        WriteFile(temp_ / "Kestrel-240307191542.doc", "opened copy");
        WriteFile(temp_ / ".hidden", "dot file");
        WriteFile(temp_ / "sub" / "inner.txt", "kept");
    }

    QTemporaryDir dir_;
    fs::path root_;
    fs::path temp_;
};

TEST_F(CleanupTest, RemovesFilesAndLinksButNeverFollowsOrRecurses) {
    fs::create_symlink(root_ / "outside" / "keep.txt", temp_ / "link-to-file");
    fs::create_directory_symlink(root_ / "outside" / "folder", temp_ / "link-to-folder");
    fs::create_symlink(root_ / "nowhere", temp_ / "dangling");

    CleanTempFolder(temp_);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp_))
        left.push_back(entry.path().filename().string());
    // Only sub remains: the regular files, the dot file and all three links are removed, while the
    // subfolder is neither removed nor entered.
    EXPECT_EQ(left, std::vector<std::string>{"sub"});
    EXPECT_EQ(ReadFile(temp_ / "sub" / "inner.txt"), "kept");
    EXPECT_EQ(ReadFile(root_ / "outside" / "keep.txt"), "outside file");
    // The link targets, including the folder behind link-to-folder, still hold their content, so
    // cleanup deleted the links and not what they point at.
    EXPECT_EQ(ReadFile(root_ / "outside" / "folder" / "deep.txt"), "outside folder");
}

TEST_F(CleanupTest, ATempFolderThatIsALinkIsLeftAlone) {
    fs::remove_all(temp_);
    // The temp path is now reached through a directory link to outside, and every file there must
    // survive cleanup.
    fs::create_directory_symlink(root_ / "outside", temp_.parent_path());

    CleanTempFolder(temp_);

    EXPECT_EQ(ReadFile(root_ / "outside" / "keep.txt"), "outside file");
    EXPECT_EQ(ReadFile(root_ / "outside" / "folder" / "deep.txt"), "outside folder");
}

TEST_F(CleanupTest, AMissingFolderIsNoError) {
    fs::remove_all(temp_);
    // Cleaning an absent folder must neither fail nor create the folder.
    CleanTempFolder(temp_);
    EXPECT_FALSE(fs::exists(temp_));
}

TEST(SystemScreenGrab, WithoutAScreenGivesNoPicture) {
    // The platform tests run without a GUI application, as a console program does.
    SystemScreenGrab grab;
    const ScreenGrab grabbed = grab.GrabScreen();
    EXPECT_EQ(grabbed.outcome, ScreenGrab::Outcome::Unavailable);
    EXPECT_TRUE(grabbed.picture.isNull());
}

} // namespace
} // namespace kestrel::files
