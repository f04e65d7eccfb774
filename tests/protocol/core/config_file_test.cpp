/*
 * Tests ConfigFile, which loads an INI-style file into lines, answers section and key lookups,
 * edits values in memory and writes them back on Save. Each test gets its own folder under the
 * temp directory, named by process id and test name, so runs don't share files. TearDown deletes
 * that folder.
 */
#include "protocol/core/config_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kestrel-config-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "inf.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string path_;
};

// The sample mixes the line rules the reader must handle. It has leading spaces and a tab before
// keys, a blank line, a commented line and a CRLF ending. It also has values holding '=' or empty
// comma fields, and a number followed by other text.
const char* kSample = "[serverip]\n"
                      "   serverip0=10.0.0.1\n"
                      "\n"
                      "// serverip1=commented\n"
                      "\tserverip1=host=with=equals\r\n"
                      "[loginname]\n"
                      "loginname0=ab,,host\n"
                      "[mywindow]\n"
                      "tm=  42x\n"
                      "face=blue\n";

TEST_F(ConfigFileTest, GetValueFollowsTheLineRules) {
    Write(kSample);
    ConfigFile file;
    ASSERT_TRUE(file.Open(path_));
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"serverip", "serverip0", true, "10.0.0.1"},
        {"serverip", "serverip1", true, "host=with=equals"},
        {"serverip", "serverip2", false, ""},
        {"serverip", "loginname0", false, ""}, // keys of the next section are out of reach
        {"loginname", "loginname0", true, "ab,,host"},
        {"nosuch", "tm", false, ""},
        {"mywindow", "face", true, "blue"},
    };
    // value starts as "unchanged" to show that a failed lookup leaves the output alone.
    for (const auto& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(file.GetValue(c.section, c.key, value), c.found) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.found ? c.value : "unchanged") << c.section << "/" << c.key;
    }
    int tm = 0;
    // GetInt skips the spaces of "  42x" and stops at the x.
    ASSERT_TRUE(file.GetInt("mywindow", "tm", tm));
    EXPECT_EQ(tm, 42);
    EXPECT_EQ(file.lines().size(), 9u) << "the empty line is dropped";
}

TEST_F(ConfigFileTest, SetValueReplacesAddsOrLeavesAlone) {
    Write(kSample);
    ConfigFile file;
    ASSERT_TRUE(file.Open(path_));
    // With a last argument of true, only an existing key is replaced, so the absent key and
    // section return true yet add nothing. With false, a missing key is appended to its section,
    // or a new section is added at the end. Save writes every kept line without leading whitespace
    // or \r and leaves the file no longer loaded.
    EXPECT_TRUE(file.SetValue("serverip", "serverip0", "new", true));
    EXPECT_TRUE(file.SetValue("serverip", "serverip5", "absent", true));
    EXPECT_TRUE(file.SetValue("nosection", "key", "absent", true));
    EXPECT_TRUE(file.SetValue("loginname", "loginname1", "cd,,h2", false));
    EXPECT_TRUE(file.SetInt("extra", "count", 7, false));
    ASSERT_TRUE(file.Save());
    EXPECT_FALSE(file.loaded());
    EXPECT_EQ(Read(), "[serverip]\n"
                      "serverip0=new\n"
                      "// serverip1=commented\n"
                      "serverip1=host=with=equals\n"
                      "[loginname]\n"
                      "loginname0=ab,,host\n"
                      "loginname1=cd,,h2\n"
                      "[mywindow]\n"
                      "tm=  42x\n"
                      "face=blue\n"
                      "[extra]\n"
                      "count=7\n");
}

TEST_F(ConfigFileTest, ALineHoldingTwoSlashesAnywhereIsSkipped) {
    // Any line holding // is ignored by lookups and edits but written back as it was, so the
    // second serverip0 is the one read and replaced.
    Write("[serverip]\nserverip0=http://old\n  serverip0=new\n");
    ConfigFile file;
    ASSERT_TRUE(file.Open(path_));
    std::string value;
    ASSERT_TRUE(file.GetValue("serverip", "serverip0", value));
    EXPECT_EQ(value, "new");
    ASSERT_TRUE(file.SetValue("serverip", "serverip0", "x", true));
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(Read(), "[serverip]\nserverip0=http://old\nserverip0=x\n");
}

// Without a loaded file nothing reads, edits or saves, and no file is created.
TEST_F(ConfigFileTest, MissingFileReadsNothingAndWritesNothing) {
    ConfigFile file;
    EXPECT_FALSE(file.Open((dir_ / "absent.ini").string()));
    std::string value;
    EXPECT_FALSE(file.GetValue("serverip", "serverip0", value));
    EXPECT_FALSE(file.SetValue("serverip", "serverip0", "x", false));
    EXPECT_FALSE(file.Save());
    EXPECT_FALSE(fs::exists(dir_ / "absent.ini"));
}

// Close throws away in-memory edits. Save keeps the owner-only mode and leaves no .tmp file beside
// the target.
TEST_F(ConfigFileTest, CloseDropsChangesAndSaveKeepsTheFileMode) {
    Write("[a]\nk=1\n");
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    ConfigFile file;
    ASSERT_TRUE(file.Open(path_));
    file.SetValue("a", "k", "2", true);
    file.Close();
    EXPECT_EQ(Read(), "[a]\nk=1\n");
    ASSERT_TRUE(file.Open(path_));
    file.SetValue("a", "k", "3", true);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(Read(), "[a]\nk=3\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

} // namespace
} // namespace kestrel
