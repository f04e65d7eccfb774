/*
 * Tests the remembered server and login lists, the password vault that seals stored passwords, and
 * the ini-backed store that joins the two. The list tests run fixed six-slot lists through
 * RememberServer, RememberLogin, ForgetPassword and SplitLoginEntry and compare the results slot
 * by slot. The vault tests use a key file under a temporary directory. They check its mode and
 * size, and that sealing, revealing and recognising sealed text agree between two vault objects on
 * the same key. The store tests write an ini file by hand, load it, save after a login and read
 * the file text back; in one case the interposed sodium_init makes the crypto library's start
 * fail.
 */
#include "engine/core/remembered_logins.h"
#include "platform/password_vault.h"

#include <QTemporaryDir>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

// The crypto library's start fails while this is set; otherwise the library's own runs.
static bool sodiumFails = false;

// Because this definition is in the test binary, the dynamic linker binds calls to sodium_init
// here ahead of the shared library. A vault built while sodiumFails is true therefore sees a
// failed start.
extern "C" int sodium_init() {
    if (sodiumFails)
        return -1;
    // RTLD_NEXT looks past this object to the next definition in load order, which is the
    // library's own. The static keeps the lookup to the first call that gets this far.
    static const auto start = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "sodium_init"));
    return start();
}

namespace kestrel {
namespace {

// Fills slots 0, 1, 2 and so on from the given strings in order. Slots past the last given one
// keep what a default RememberedList holds. Every call in this file passes six entries.
RememberedList List(std::initializer_list<const char*> entries) {
    RememberedList list;
    std::size_t i = 0;
    for (const char* entry : entries)
        list[i++] = entry;
    return list;
}

// Each row makes one RememberServer call and expects the used server at slot 0 with the others
// shifted down. A known server leaves its old slot, and a full list loses its last entry. The last
// three rows show that matching depends on length. Stored entries of six bytes or fewer ("host1",
// "host12") are never matched, so the used name is added again at the front and the old copy
// stays. "host123", at seven bytes, is matched and moved.
TEST(RememberedListTest, ServerRules) {
    struct Case {
        const char* name;
        RememberedList before;
        const char* used;
        RememberedList after;
    };
    const Case cases[] = {
        {"known at position 2 moves to the front",
         List({"alpha.example", "beta.example", "gamma.example", "d.example", "", ""}),
         "gamma.example",
         List({"gamma.example", "alpha.example", "beta.example", "d.example", "", ""})},
        {"known at position 0 stays", List({"alpha.example", "beta.example", "", "", "", ""}),
         "alpha.example", List({"alpha.example", "beta.example", "", "", "", ""})},
        {"new one goes first and the last is dropped",
         List({"s0.example", "s1.example", "s2.example", "s3.example", "s4.example", "s5.example"}),
         "new.example",
         List({"new.example", "s0.example", "s1.example", "s2.example", "s3.example",
               "s4.example"})},
        {"an entry of six bytes or less never counts as known",
         List({"a.example", "host1", "", "", "", ""}), "host1",
         List({"host1", "a.example", "host1", "", "", ""})},
        {"six bytes are still too short", List({"a.example", "host12", "", "", "", ""}), "host12",
         List({"host12", "a.example", "host12", "", "", ""})},
        {"seven bytes are long enough", List({"a.example", "host123", "", "", "", ""}), "host123",
         List({"host123", "a.example", "", "", "", ""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on its own copy, so the table stays as written.
        RememberedList servers = c.before;
        RememberServer(servers, c.used);
        EXPECT_EQ(servers, c.after);
    }
}

// Login entries are "name,password,server" strings matched on the name. "ab" in slot 3 is replaced
// in its new form and moved to the front. "abc" does not match "ab", so the new entry goes first
// and the sixth slot drops out. ForgetPassword empties the password of the matching name and puts
// in the server passed to it; an unknown name leaves the list unchanged.
TEST(RememberedListTest, LoginRules) {
    const RememberedList six = List({"u0,p,s", "u1,p,s", "u2,p,s", "ab,old,s", "u4,p,s", "u5,p,s"});
    const LoginEntry entry{"ab", "sealed", "srv"};

    RememberedList same = six;
    RememberLogin(same, entry);
    EXPECT_EQ(same, List({"ab,sealed,srv", "u0,p,s", "u1,p,s", "u2,p,s", "u4,p,s", "u5,p,s"}));

    RememberedList fresh = List({"u0,p,s", "abc,p,s", "u2,p,s", "u3,p,s", "u4,p,s", "u5,p,s"});
    RememberLogin(fresh, entry);
    EXPECT_EQ(fresh, List({"ab,sealed,srv", "u0,p,s", "abc,p,s", "u2,p,s", "u3,p,s", "u4,p,s"}));

    RememberedList forgotten = six;
    ForgetPassword(forgotten, "ab", "other");
    EXPECT_EQ(forgotten, List({"u0,p,s", "u1,p,s", "u2,p,s", "ab,,other", "u4,p,s", "u5,p,s"}));

    RememberedList unknown = six;
    ForgetPassword(unknown, "zz", "other");
    EXPECT_EQ(unknown, six);
}

// The name runs up to the first comma and the server starts after the last one, so the password
// may hold commas itself, as "p,w" shows. An entry with no comma is all name, with empty password
// and server.
TEST(RememberedListTest, SplitsAtTheFirstAndLastComma) {
    struct Case {
        const char* entry;
        LoginEntry split;
    };
    const Case cases[] = {
        {"ab,pw,srv", {"ab", "pw", "srv"}},
        {"ab,,srv", {"ab", "", "srv"}},
        {"ab,p,w,srv", {"ab", "p,w", "srv"}},
        {"ab", {"ab", "", ""}},
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const LoginEntry split = SplitLoginEntry(c.entry);
        EXPECT_EQ(split.name, c.split.name);
        EXPECT_EQ(split.password, c.split.password);
        EXPECT_EQ(split.server, c.split.server);
    }
}

// Each test gets a fresh temporary directory. The key file goes into a "config" subdirectory that
// does not exist yet, so the vault has to create that directory before the key can be stat'ed.
class VaultTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path keyFile;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyFile = std::filesystem::path(dir.path().toStdString()) / "config" / "login.key";
    }
};

// Protect returns lowercase hex that does not show the plain text, and a second call on the same
// input gives a different result. The key file it leaves has 32 bytes and mode 0600. A second
// vault on the same path reveals the first vault's output, so the key is read back and not made
// anew.
TEST_F(VaultTest, SealedPasswordsRoundTripAndKeepTheKeyPrivate) {
    PasswordVault vault(keyFile);
    const auto sealed = vault.Protect("se,cret pass");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(sealed->find("se,cret"), std::string::npos);
    EXPECT_NE(vault.Protect("se,cret pass"), sealed); // a fresh nonce each time

    struct stat info;
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    // Only the permission bits are compared; the file-type bits of st_mode are masked off.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    // A later run reads the same key.
    PasswordVault later(keyFile);
    EXPECT_EQ(later.Reveal(*sealed), "se,cret pass");
    EXPECT_TRUE(later.IsSealed(*sealed));
}

// Reveal returns any input it cannot open unchanged, and IsSealed reports false for it. This
// covers plain text, the empty string, a sealed value with its last digit changed, and a value
// sealed under another key.
TEST_F(VaultTest, AnythingElseIsTakenAsItStands) {
    PasswordVault vault(keyFile);
    const std::string sealed = *vault.Protect("secret");
    std::string tampered = sealed;
    // Swapping the last character between '0' and '1' keeps the value all hex digits while
    // changing its content.
    tampered.back() = tampered.back() == '0' ? '1' : '0';

    // A separate key file in the same directory, so this vault does not have the first vault's
    // key.
    PasswordVault stranger(std::filesystem::path(dir.path().toStdString()) / "other.key");
    for (const std::string& stored : {std::string("plainpw"), std::string(""), tampered}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(vault.Reveal(stored), stored);
        EXPECT_FALSE(vault.IsSealed(stored));
    }
    EXPECT_EQ(stranger.Reveal(sealed), sealed);
}

// A key file that was left readable by others is back at 0600 once a later vault has sealed and
// revealed with it.
TEST_F(VaultTest, AKeyOthersCouldReadIsMadePrivate) {
    { PasswordVault(keyFile).Protect("x"); }
    ::chmod(keyFile.c_str(), 0644);
    PasswordVault vault(keyFile);
    // Sealing and revealing once makes sure the key has been read before the mode is checked.
    vault.Reveal(*vault.Protect("x"));
    struct stat info;
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Adds helpers that write the ini text by hand and read the whole file back, so tests can compare
// the exact bytes the store saves.
class RememberedLoginsTest : public VaultTest {
protected:
    std::string iniPath;

    void Write(const std::string& text) {
        // The path is set only here, so Read needs an earlier Write in the same test.
        iniPath = dir.filePath("inf.ini").toStdString();
        std::ofstream(iniPath) << text;
    }
    std::string Read() const {
        std::ifstream in(iniPath);
        std::stringstream content;
        // rdbuf copies the whole file into the string stream in one step.
        content << in.rdbuf();
        return content.str();
    }
};

// ForName returns a clear password from an old file as it stands. After the next save, neither the
// old password nor the new one appears in the file text, yet ForName still returns both. The saved
// server list puts the used server first. The window section's tm and face come through Load as
// transparency and face.
TEST_F(RememberedLoginsTest, ClearPasswordsFromOldFilesAreReadAndSealedAtTheNextSave) {
    Write("[serverip]\nserverip0=old.example\nserverip1=\nserverip2=\nserverip3=\nserverip4=\n"
          "serverip5=\n[loginname]\nloginname0=cd,oldpw,old.example\nloginname1=\n"
          "loginname2=\nloginname3=\nloginname4=\nloginname5=\n[mywindow]\ntm=120\nface=2\n");
    PasswordVault vault(keyFile);
    RememberedLogins remembered(iniPath, vault);

    const RememberedLogins::Lists lists = remembered.Load();
    EXPECT_EQ(lists.servers[0], "old.example");
    EXPECT_EQ(lists.names[0], "cd");
    EXPECT_EQ(lists.transparency, 120);
    EXPECT_EQ(lists.face, "2");
    ASSERT_TRUE(remembered.ForName("cd").has_value());
    EXPECT_EQ(remembered.ForName("cd")->password, "oldpw");
    EXPECT_FALSE(remembered.ForName("zz").has_value());

    // The last argument is the remember box. With it ticked, the password is kept and stored
    // sealed.
    ASSERT_TRUE(remembered.SaveAfterLogin("new.example", "ab", "newpw", true));
    const std::string ini = Read();
    EXPECT_EQ(ini.find("oldpw"), std::string::npos);
    EXPECT_EQ(ini.find("newpw"), std::string::npos);
    EXPECT_NE(ini.find("serverip0=new.example\nserverip1=old.example\n"), std::string::npos);
    EXPECT_EQ(remembered.ForName("cd")->password, "oldpw");
    EXPECT_EQ(remembered.ForName("ab")->password, "newpw");
    // The new login "ab" took slot 0, which pushed "cd" down to slot 1.
    EXPECT_EQ(remembered.Load().names[1], "cd");

    // Unticked: the name and server stay, the password goes.
    ASSERT_TRUE(remembered.SaveAfterLogin("new.example", "ab", "newpw", false));
    const auto forgotten = remembered.ForName("ab");
    ASSERT_TRUE(forgotten.has_value());
    EXPECT_EQ(forgotten->password, "");
    EXPECT_FALSE(forgotten->remember);
    EXPECT_NE(Read().find("loginname0=ab,,new.example\n"), std::string::npos);
}

// When the vault cannot start, a save still succeeds but stores the new login without a password.
// The existing sealed and clear entries are written back byte for byte, each one slot lower, so a
// later working vault still opens both.
TEST_F(RememberedLoginsTest, WithoutTheCryptoLibraryNothingNewIsRememberedAndNothingLost) {
    const std::string sealed = *PasswordVault(keyFile).Protect("oldpw");
    Write("[serverip]\nserverip0=old.example\nserverip1=\n[loginname]\nloginname0=cd," + sealed +
          ",old.example\nloginname1=ef,clearpw,old.example\nloginname2=\n");
    // The failure is needed only while the vault is built. Clearing the flag right after lets
    // every later vault start normally.
    sodiumFails = true;
    PasswordVault broken(keyFile);
    sodiumFails = false;
    EXPECT_FALSE(broken.Usable());
    EXPECT_FALSE(broken.Protect("newpw").has_value());

    RememberedLogins remembered(iniPath, broken);
    ASSERT_TRUE(remembered.SaveAfterLogin("old.example", "ab", "newpw", true));
    // The whole file text is compared, so nothing else in the file may change.
    EXPECT_EQ(Read(), "[serverip]\nserverip0=old.example\nserverip1=\n[loginname]\n"
                      "loginname0=ab,,old.example\nloginname1=cd," +
                          sealed + ",old.example\nloginname2=ef,clearpw,old.example\n");

    // A later run with a working library still has what was remembered.
    PasswordVault working(keyFile);
    RememberedLogins later(iniPath, working);
    EXPECT_EQ(later.ForName("cd")->password, "oldpw");
    EXPECT_EQ(later.ForName("ef")->password, "clearpw");
}

// The file has only serverip0, so the store overwrites that one key. It adds no serverip1 to
// serverip5 and no loginname section, and leaves the window section as it was.
TEST_F(RememberedLoginsTest, KeysAreOnlyReplacedNeverAdded) {
    Write("[serverip]\nserverip0=a.example\n[mywindow]\ntm=0\n");
    PasswordVault vault(keyFile);
    RememberedLogins remembered(iniPath, vault);
    ASSERT_TRUE(remembered.SaveAfterLogin("b.example", "ab", "pw", true));
    EXPECT_EQ(Read(), "[serverip]\nserverip0=b.example\n[mywindow]\ntm=0\n");
}

} // namespace
} // namespace kestrel
