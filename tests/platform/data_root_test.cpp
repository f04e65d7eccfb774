/*
 * Checks SeedDataRoot, which prepares a user data root from a defaults folder: it creates the
 * numbered image folders and the temp folder, and copies each default file only where the root
 * lacks it. The fixture writes three default files into a temporary directory and points root_ at
 * a home path inside it that does not exist yet. Each test therefore starts as a first start
 * unless it writes user files itself before seeding.
 */
#include "platform/data_root.h"
#include "tests/support/desktop_fixture.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class SeedTest : public ::testing::Test {
protected:
    SeedTest()
        : defaults_(dir_.path().toStdString() + "/defaults"),
          root_(dir_.path().toStdString() + "/home/kestrel") {
        WriteFile(defaults_ / "inf.ini", "[mywindow]\ntm=0\n");
        WriteFile(defaults_ / "images/face/01.bmp", "default skin");
        WriteFile(defaults_ / "help/index.html", "<html></html>");
    }

    QTemporaryDir dir_;
    fs::path defaults_;
    fs::path root_;
};

TEST_F(SeedTest, FirstStartCreatesTheFoldersAndCopiesTheDefaults) {
    ASSERT_TRUE(SeedDataRoot(root_, defaults_).ok());
    for (const char* folder : {"images/00", "images/05", "images/09", "images/tempfiles"})
        EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
    // Only 00 through 09 are created; the samples 00, 05 and 09 cover both ends, and the absence
    // of 10 checks the upper bound.
    EXPECT_FALSE(fs::exists(root_ / "images/10"));
    EXPECT_EQ(ReadFile(root_ / "inf.ini"), "[mywindow]\ntm=0\n");
    EXPECT_EQ(ReadFile(root_ / "images/face/01.bmp"), "default skin");
    EXPECT_EQ(ReadFile(HelpPagePath(root_)), "<html></html>");
}

TEST_F(SeedTest, NeverOverwritesTheUsersFilesButAddsMissingOnes) {
    // User files are written before seeding, so seeding must skip paths that already exist while
    // still adding the missing help/index.html.
    WriteFile(root_ / "inf.ini", "[mywindow]\ntm=1\nface=02\n");
    WriteFile(root_ / "images/face/01.bmp", "user's own skin");
    ASSERT_TRUE(SeedDataRoot(root_, defaults_).ok());
    EXPECT_EQ(ReadFile(root_ / "inf.ini"), "[mywindow]\ntm=1\nface=02\n");
    EXPECT_EQ(ReadFile(root_ / "images/face/01.bmp"), "user's own skin");
    EXPECT_EQ(ReadFile(root_ / "help/index.html"), "<html></html>");

    // A second start changes nothing either.
    WriteFile(root_ / "help/index.html", "edited");
    ASSERT_TRUE(SeedDataRoot(root_, defaults_).ok());
    EXPECT_EQ(ReadFile(root_ / "help/index.html"), "edited");
}

TEST_F(SeedTest, CopiesOfReadOnlyDefaultsAreWritable) {
    // Replacing the mode leaves only owner_read, so a copy that kept the source's mode would not
    // be writable by its owner.
    fs::permissions(defaults_ / "inf.ini", fs::perms::owner_read, fs::perm_options::replace);
    ASSERT_TRUE(SeedDataRoot(root_, defaults_).ok());
    EXPECT_NE(fs::status(root_ / "inf.ini").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(SeedTest, MissingDefaultsAreReportedButTheFoldersExist) {
    // The folders are created before the copy fails, and the error text must name the missing
    // path.
    const SeedResult result = SeedDataRoot(root_, defaults_ / "absent");
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("absent"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root_ / "images/tempfiles"));
}

} // namespace
} // namespace kestrel
