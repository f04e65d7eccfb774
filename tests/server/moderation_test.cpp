/*
 * Exercises the room-0 moderation commands end to end: a test sends a command record from one
 * user's connection, usually follows it with a public "marker" line, and reads the other
 * connections to see what the command produced before that line. SetUp enters the five users in a
 * fixed order and drains every notice, so each test starts with empty queues. Rights depend on the
 * level held in the fixture's store, read back through StoredLevel, never on the level claimed in
 * a record's header. Tests also check how the server rewrites relayed records, what it withholds
 * and what it stores.
 */
#include "protocol/core/gbk.h"
#include "tests/support/server_harness.h"

#include <gtest/gtest.h>

namespace kestrel::server::testing {
namespace {

// Room 0 with boss (level 100 everywhere: system user), mia (manager, 80), hank (host, 30),
// pat (0, watches the room) and tom (0, the usual target).
class Moderation : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [name, level] :
             {std::pair{"boss", 100}, std::pair{"mia", 80}, std::pair{"hank", 30},
              std::pair{"pat", 0}, std::pair{"tom", 0}}) {
            fixture.AddUser(name, level);
            auto connection = fixture.Enter(name, 0, "07:00:00");
            // Each user already inside reads exactly one record, the newcomer's enter notice; for
            // boss, the first, the loop does nothing.
            for (auto& [earlier, c] : users)
                ASSERT_TRUE(c->Next()) << earlier;
            // The newcomer's own enter echo; once all five have entered, no queue holds anything.
            ASSERT_TRUE(connection->Next()) << name;
            users[name] = std::move(connection);
        }
    }

    std::string Full(const std::string& name) {
        // Only boss, mia and hank carry a role suffix after their name; pat and tom use the bare
        // full name.
        static const std::map<std::string, std::string> suffixes = {
            {"boss", Gbk("(系统)")}, {"mia", Gbk("(管理)")}, {"hank", Gbk("(主持)")}};
        const auto it = suffixes.find(name);
        return FullNameOf(name, it == suffixes.end() ? std::string() : it->second);
    }

    // Sends a command from `sender` the way the client does, with `claimedLevel` in the header.
    void Command(const std::string& sender, char command, const std::string& from,
                 const std::string& to, const std::string& clr = "0,136,255",
                 int claimedLevel = 0) {
        CMsg record = CommandRecord(Full(sender), claimedLevel, command);
        // `from` names the command's target (for '7', the new room name), `to` its text and `clr`
        // its level or limit.
        record.from = from;
        record.to = to;
        record.clr = clr;
        users[sender]->Send(record);
    }

    // A public line from `sender`: whatever a watcher received before it came from the command.
    void Marker(const std::string& sender) {
        users[sender]->Send(ChatRecord(Full(sender), Gbk("所有人"), "marker"));
    }

    int StoredLevel(const std::string& name, int room = 0) {
        // Levels gives one level per room, indexed by room number; room 0 is the one every user
        // entered.
        return fixture.store().Levels(name)[room];
    }

    ServerFixture fixture;
    std::map<std::string, std::unique_ptr<TextConnection>> users;
};

TEST_F(Moderation, CommandsNeedTheSendersStoredLevel) {
    const struct {
        const char* sender;
        char command;
        const char* target;
        std::string to;
        std::string clr;
        bool allowed;
    } cases[] = {
        {"hank", '2', "tom", "careful", "", true},
        {"pat", '2', "tom", "careful", "", false},
        {"mia", '4', "tom", Gbk("主持"), "30", true},
        {"hank", '4', "tom", Gbk("主持"), "30", false},
        {"boss", '3', "tom", "droom1", "80", true},
        {"mia", '3', "tom", "droom1", "80", false},
        {"boss", '3', "tom", "droom5", "80", false}, // another room
        // Targets above 80 are out of reach, whatever the command.
        {"hank", '2', "boss", "careful", "", false},
        {"hank", '0', "boss", "spam", "", false},
        {"mia", '4', "boss", Gbk("主持"), "30", false},
        {"hank", '2', "hank", "myself", "", false},
    };
    // Rows run in order against the same five connections, so an allowed row's effect on tom, such
    // as the level it gives him, holds for the rows after it; no allowed row expels, so every
    // target stays connected.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " " + c.command + " " + c.target);
        // The header claims 99 for everybody: only the stored level counts.
        Command(c.sender, c.command, c.target, c.to, c.clr, 99);
        Marker(c.sender);
        const auto atTarget = users[c.target]->Next();
        ASSERT_TRUE(atTarget);
        if (c.allowed) {
            EXPECT_EQ(CommandOf(*atTarget), c.command);
            ASSERT_TRUE(users[c.target]->Next()); // the marker
        } else {
            EXPECT_EQ(atTarget->text, "marker");
        }
        const auto atPat = users["pat"]->Next();
        ASSERT_TRUE(atPat);
        // A warning ('2') goes to the target alone, so pat sees only the marker even when it is
        // allowed; any other allowed command reaches the whole room first.
        const bool roomHearsIt = c.allowed && c.command != '2';
        EXPECT_EQ(CommandOf(*atPat), roomHearsIt ? c.command : '*');
        if (roomHearsIt) {
            ASSERT_TRUE(users["pat"]->Next());
        }
        // The others get the command's echo (if any) and the marker.
        for (auto& [name, connection] : users) {
            if (name == c.target || name == "pat")
                continue;
            // Skips whatever the command produced here, the sender's own echo included, up to the
            // marker; a missing marker fails the case.
            auto record = connection->Next();
            while (record && record->text != "marker")
                record = connection->Next();
            ASSERT_TRUE(record) << name;
        }
    }
}

TEST_F(Moderation, ExpelDisconnectsTheTargetAndTellsTheRoom) {
    Command("hank", '0', "tom", "spam");
    const auto atTom = users["tom"]->Next();
    ASSERT_TRUE(atTom);
    EXPECT_EQ(CommandOf(*atTom), '0');
    EXPECT_EQ(atTom->to, "spam");
    // The target gets the expel with the reason in `to`, then its connection is closed.
    EXPECT_TRUE(users["tom"]->WaitClosed());
    const auto atPat = users["pat"]->Next();
    ASSERT_TRUE(atPat);
    // The room hears the expel as command '1', naming the target in `from` and the reason in `to`.
    EXPECT_EQ(CommandOf(*atPat), '1');
    EXPECT_EQ(atPat->from, "tom");
    EXPECT_EQ(atPat->to, "spam");
    // No leave notice follows: the next record is a later line.
    Marker("hank");
    EXPECT_EQ(users["pat"]->Next()->text, "marker");
    // Expelling ends only the connection: tom's login through the account port is still accepted.
    const auto reply = fixture.Login("tom", PasswordOf("tom"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, account::kLoginAccepted);
}

TEST_F(Moderation, ExpelWithoutRightsChangesNothing) {
    // pat's stored level is 0, so the claimed 99 gives him no right: tom and hank see only the
    // marker.
    Command("pat", '0', "tom", "spam", "", 99);
    Marker("pat");
    EXPECT_EQ(users["tom"]->Next()->text, "marker");
    EXPECT_EQ(users["hank"]->Next()->text, "marker");
}

TEST_F(Moderation, WarningReachesOnlyTheTarget) {
    Command("hank", '2', "tom", "");
    const auto warning = users["tom"]->Next();
    ASSERT_TRUE(warning);
    EXPECT_EQ(CommandOf(*warning), '2');
    // An empty warning text reaches the target replaced by a fixed one.
    EXPECT_EQ(warning->to, Gbk("管理员警告!"));
    Marker("hank");
    // Nothing came to pat before the marker, so the warning stayed between hank and tom.
    EXPECT_EQ(users["pat"]->Next()->text, "marker");
}

TEST_F(Moderation, MakeHostIsStoredAsHostWhateverTheRecordClaims) {
    Command("mia", '4', "tom", Gbk("管理"), "100");
    for (const char* name : {"tom", "pat", "boss"}) {
        const auto record = users[name]->Next();
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(CommandOf(*record), '4');
        EXPECT_EQ(record->from, "tom");
        // Each relayed record is rewritten to the host title and level 30, whatever title and
        // level mia sent, and carries no user list.
        EXPECT_EQ(record->to, Gbk("主持"));
        EXPECT_EQ(record->clr, "30");
        EXPECT_TRUE(record->userList.empty());
    }
    EXPECT_EQ(StoredLevel("tom"), 30);
    // The change is stored for room 0 only; tom's level in room 1 stays 0.
    EXPECT_EQ(StoredLevel("tom", 1), 0);
}

TEST_F(Moderation, ManagerChangesAreStoredForThisRoom) {
    Command("boss", '3', "tom", "droom1", "80");
    const auto made = users["pat"]->Next();
    ASSERT_TRUE(made);
    EXPECT_EQ(CommandOf(*made), '3');
    EXPECT_EQ(made->from, "tom");
    EXPECT_EQ(made->clr, "80");
    // Besides the fields, the relayed record spells the change out in `text` in exactly this
    // comma-terminated form.
    EXPECT_EQ(made->text, "tom,droom1,i,80,");
    EXPECT_EQ(StoredLevel("tom"), 80);
    // Level "0" takes the manager level away again: the room sees clr "0" and the store goes back
    // to 0.
    Command("boss", '3', "tom", "droom1", "0");
    const auto removed = users["pat"]->Next();
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->clr, "0");
    EXPECT_EQ(StoredLevel("tom"), 0);
}

TEST_F(Moderation, ManagerLevelMustBeWrittenAsTheClientWritesIt) {
    // Only "80" and "0" are level texts; whatever a C conversion would read from the rest
    // never reaches the store or the room's display.
    for (const char* clr : {"080", "+80", " 80", "80 ", "80x", "8e1", "00", "-0", ""}) {
        SCOPED_TRACE(std::string("\"") + clr + "\"");
        Command("boss", '3', "tom", "droom1", clr);
        Marker("boss");
        const auto atPat = users["pat"]->Next();
        ASSERT_TRUE(atPat);
        EXPECT_EQ(atPat->text, "marker");
        // For example " 80" and "8e1" read as 80 through atoi or strtod, and "00" or "-0" as 0,
        // yet each is refused: pat's next record is the marker and tom stays at 0.
        EXPECT_EQ(StoredLevel("tom"), 0);
    }
}

TEST_F(Moderation, RoomSettingsAreStoredAndRelayedWithoutThePassword) {
    const std::string name = Gbk("新房间");
    // `from` carries the new room name, `to` the password with spaces around it, `clr` the user
    // limit.
    Command("mia", '7', name, " secret1 ", "20");
    for (const char* user : {"pat", "mia"}) {
        const auto record = users[user]->Next();
        ASSERT_TRUE(record) << user;
        EXPECT_EQ(CommandOf(*record), '7');
        EXPECT_EQ(record->from, name);
        EXPECT_EQ(record->clr, "20");
        // The password is withheld from every relayed record, the sender's own echo included.
        EXPECT_TRUE(record->to.empty());
    }
    RoomSettings room = fixture.store().Rooms()[0];
    EXPECT_EQ(room.name, name);
    // The stored password has the surrounding spaces trimmed.
    EXPECT_EQ(room.password, "secret1");
    EXPECT_EQ(room.limit, 20);

    // Empty name and limit 0 keep what is there; "n" removes the password.
    Command("mia", '7', "", "n", "0");
    const auto record = users["pat"]->Next();
    ASSERT_TRUE(record);
    // An empty name and limit 0 are relayed as the stored name and limit, not as sent.
    EXPECT_EQ(record->from, name);
    EXPECT_EQ(record->clr, "20");
    room = fixture.store().Rooms()[0];
    EXPECT_EQ(room.name, name);
    // The removal shows in the store as the text "n" itself.
    EXPECT_EQ(room.password, "n");
    EXPECT_EQ(room.limit, 20);
}

TEST_F(Moderation, RoomSettingsRefusedWithoutRightsOrWithUnusableValues) {
    const std::string otherRoom = fixture.store().Rooms()[1].name;
    const struct {
        const char* sender;
        std::string name;
        std::string clr;
    } cases[] = {
        {"hank", Gbk("新房间"), "20"}, {"mia", std::string(21, 'r'), "20"},
        {"mia", "tab\tname", "20"},    {"mia", otherRoom, "20"},
        {"mia", "fine", "251"},
    };
    // Cases in order: hank lacks the rights, then a 21-byte name, a name with a tab, room 1's name
    // and a limit of 251; each claims level 99.
    const RoomSettings before = fixture.store().Rooms()[0];
    for (const auto& c : cases) {
        Command(c.sender, '7', c.name, "pw", c.clr, 99);
        Marker(c.sender);
        const auto record = users["pat"]->Next();
        ASSERT_TRUE(record);
        // Nothing reached pat before the marker, so no case produced a '7' for the room.
        EXPECT_EQ(record->text, "marker") << c.name;
    }
    const RoomSettings after = fixture.store().Rooms()[0];
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.limit, before.limit);
    EXPECT_EQ(after.password, before.password);
}

} // namespace
} // namespace kestrel::server::testing
