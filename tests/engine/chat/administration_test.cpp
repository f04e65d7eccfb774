/*
 * Tests room administration through the RoomTest fixture. AdminMenu builds the right-click menu
 * from our own level, and SelectUser followed by Run picks a target and acts on it. Each action
 * either shows a prompt message and keeps the selection, or sends exactly one record on the fake
 * link and clears the selection. The fixture puts us at level 100 in "hall", the third of three
 * listed rooms. Expected wire bytes come from Header and Body, so each test spells out only the
 * fields it varies.
 */
#include "tests/support/bytes.h"
#include "tests/support/room_fixture.h"

namespace kestrel::test {
namespace {

class AdministrationTest : public RoomTest {
protected:
    AdministrationTest() {
        state.ownLevel = 100;
        state.entryLevel = 100;
        state.roomName = "hall";
        state.rooms.names = {"lobby", "music", "hall"};
        // Each entry is a name, a number and a level. "m80" and "m81(管理)" sit just below and just
        // above the protection limit that TargetChecks probes.
        LoadUsers({{"me", 3, 100}, {"bob", 4, 0}, {"m80", 5, 80}, {"m81(管理)", 6, 81}});
    }

    // The header the session puts on our commands: image, grade, level digits, command,
    // bare name, "*" up to 30 bytes.
    static std::string Header(const std::string& levelDigits, char command) {
        // Example: Header("05", '0') builds "0302" + "05" + "0" + "me", a 9-byte area that resize
        // pads with 21 stars.
        std::string area = "0302" + levelDigits + command + "me";
        // Pads to exactly 30 bytes; a longer area would be cut, not padded.
        area.resize(30, '*');
        return Hex("1E") + area;
    }
    // Everything after the header of a record built from Clear values plus these fields.
    static std::string Body(const std::string& text, const std::string& from,
                            const std::string& toBytes, const std::string& clr) {
        // Field order matches the hand-written chat record in the composer tests: type, four zero
        // bytes, text, whisper flag, the from field, the addressee bytes, colour, two zero bytes.
        // toBytes is passed raw so callers can give Short(...) or literal bytes.
        return Short("0") + Hex("00 00 00 00") + Short(text) + Short("FALSE") + Short(from) +
               toBytes + Short(clr) + Hex("00 00");
    }

    // SelectUser must accept the row first, since the ASSERT ends the test otherwise. Run then
    // works on that selection.
    void Act(const std::string& rowText, AdminAction action) {
        ASSERT_TRUE(room.administration().SelectUser(rowText));
        room.administration().Run(action);
    }
};

// Separators become "-" and texts are turned into UTF-8, so expected menus can be written as plain
// literal lists.
std::vector<std::string> Captions(const std::vector<AdminMenuEntry>& menu) {
    std::vector<std::string> captions;
    for (const AdminMenuEntry& entry : menu)
        captions.push_back(entry.separator ? "-" : Utf8(entry.text));
    return captions;
}

TEST(AdminMenu, EntriesByLevel) {
    const std::vector<std::string> host = {"踢出会话房间", "警告"};
    const std::vector<std::string> manager = {"踢出会话房间", "警告", "-", "设为主持", "房间设置"};
    const std::vector<std::string> system = {"踢出会话房间",   "警告",          "-",
                                             "设为主持",       "房间设置",      "-",
                                             "设为房间管理员", "解除房间管理权"};
    // Levels sit on both sides of each threshold: nothing below 30, two entries from 30, a
    // separator and two more from 80, and another separator and two more at 100.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, {}}, {29, {}}, {30, host}, {79, host}, {80, manager}, {99, manager}, {100, system},
    };
    for (const auto& [level, captions] : cases)
        EXPECT_EQ(Captions(AdminMenu(level)), captions) << level;
    // Index 2 is the first separator, so MakeHost falls at 3 and RemoveManager, the last of eight,
    // at 7.
    const auto menu = AdminMenu(100);
    EXPECT_EQ(menu[3].action, AdminAction::MakeHost);
    EXPECT_EQ(menu[7].action, AdminAction::RemoveManager);
}

// Row 1 is "bob". At level 29 the click returns no menu and selects nobody; at 30 it returns the
// two host entries and selects him.
TEST_F(AdministrationTest, RightClickBelowHostLevelOpensNothing) {
    state.ownLevel = 29;
    EXPECT_TRUE(room.RowRightClicked(1).empty());
    EXPECT_EQ(room.administration().SelectedUser(), "");
    state.ownLevel = 30;
    EXPECT_EQ(room.RowRightClicked(1).size(), 2u);
    EXPECT_EQ(room.administration().SelectedUser(), "bob");
}

// Every case runs MakeHost. The bare "m81" is refused like "m81(管理)", so the level lookup matches
// on the name without its suffix. "me(系统)" is refused as ourselves for the same reason.
TEST_F(AdministrationTest, TargetChecks) {
    struct Case {
        std::string row;
        std::string refusal; // empty: accepted
    } cases[] = {
        {"m80", ""},
        {"bob", ""},
        {"late", ""}, // entered after the user list: no entry, no level to check
        {"m81", "对象级别高,此操作被取消。"},
        {"m81(管理)", "对象级别高,此操作被取消。"},
        {"me", "不能操作自己"},
        {"me(系统)", "不能操作自己"},
    };
    for (const auto& c : cases) {
        // Cleared per case so each case sees only its own messages and records.
        prompt.messages.clear();
        link.sent.clear();
        Act(Gbk(c.row), AdminAction::MakeHost);
        if (c.refusal.empty()) {
            EXPECT_TRUE(prompt.messages.empty()) << c.row;
            EXPECT_EQ(link.sent.size(), 1u) << c.row;
            EXPECT_EQ(room.administration().SelectedUser(), "") << c.row;
        } else {
            EXPECT_EQ(prompt.messages, std::vector<std::string>{c.refusal}) << c.row;
            EXPECT_TRUE(link.sent.empty()) << c.row;
            EXPECT_EQ(room.administration().SelectedUser(), Gbk(c.row)) << c.row;
        }
    }
}

// Both "bob" and "bob(管理)" match the bare name "bob". The refusal shows the lookup does not stop
// at the first match, which has level 0, but still finds the 90 further down.
TEST_F(AdministrationTest, AnyTableEntryAboveEightyProtectsTheTarget) {
    // "bob" is listed twice; only the later entry carries a protected level.
    LoadUsers({{"me", 3, 100}, {"bob", 4, 0}, {"x", 5, 0}, {"bob(管理)", 6, 90}});
    Act("bob", AdminAction::MakeHost);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"对象级别高,此操作被取消。"});
    EXPECT_TRUE(link.sent.empty());
}

// With entry level 5 the level digits become "05". Twenty-five two-byte characters make exactly 50
// bytes.
TEST_F(AdministrationTest, ExpelAsksForAReasonOfAtMostFiftyBytes) {
    state.entryLevel = 5;
    std::string fifty;
    for (int i = 0; i < 25; ++i)
        fifty += Gbk("捣");
    // The prompt answers in order: 51 bytes is refused with the message shown, and the 50-byte
    // answer is sent.
    prompt.texts = {fifty + "x", fifty};
    Act("bob", AdminAction::Expel);
    EXPECT_EQ(prompt.captions, std::vector<std::string>{"请输入踢出房间的原因"});
    EXPECT_EQ(prompt.refusals, std::vector<std::string>{"不要超过100个字"});
    ASSERT_EQ(link.sent.size(), 1u);
    // The reason travels in the addressee slot, while the from field names the target.
    EXPECT_EQ(link.Wire(0), Header("05", '0') + Body("", "bob", Short(fifty), "0,136,255"));

    // An empty reason still sends, with a default text given as literal bytes. Selecting "bob(主持)"
    // still names plain "bob" in the record.
    prompt.texts = {""};
    Act(Gbk("bob(主持)"), AdminAction::Expel);
    EXPECT_EQ(link.Wire(1), Header("05", '0') + Body("", "bob", Hex("02 CE DE"), "0,136,255"));
}

TEST_F(AdministrationTest, WarningWithoutTextSaysAdministratorWarning) {
    // The empty first answer is replaced by a fixed default warning, written below as literal
    // bytes. The second answer goes out as typed.
    prompt.texts = {"", "calm down"};
    Act("bob", AdminAction::Warn);
    Act("bob", AdminAction::Warn);
    EXPECT_EQ(prompt.captions, (std::vector<std::string>{"请输入警告内容", "请输入警告内容"}));
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.Wire(0),
              Header("00", '2') +
                  Body("", "bob", Hex("0B B9 DC C0 ED D4 B1 BE AF B8 E6 21"), "0,136,255"));
    EXPECT_EQ(link.sent[1].to, "calm down");
}

TEST_F(AdministrationTest, CancelSendsNothingAndKeepsTheSelection) {
    // std::nullopt stands for a cancelled prompt. Run is reused on the selection that Act left in
    // place.
    prompt.texts = {std::nullopt};
    Act("bob", AdminAction::Expel);
    prompt.settings = {std::nullopt};
    room.administration().Run(AdminAction::RoomSettings);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(room.administration().SelectedUser(), "bob");
}

// MakeHost uses command '4' and level 30. MakeManager and RemoveManager use command '3' with
// levels 80 and 0 and the room code "droom3", which is "hall" as the third entry of lobby, music,
// hall.
TEST_F(AdministrationTest, LevelRecords) {
    Act("bob", AdminAction::MakeHost);
    Act("bob", AdminAction::MakeManager);
    Act("bob", AdminAction::RemoveManager);
    ASSERT_EQ(link.sent.size(), 3u);
    EXPECT_EQ(link.Wire(0), Header("00", '4') + Body("bob," + Hex("D6 F7 B3 D6") + ",i,30,", "bob",
                                                     Hex("04 D6 F7 B3 D6"), "30"));
    EXPECT_EQ(link.Wire(1),
              Header("00", '3') + Body("bob,droom3,i,80,", "bob", Short("droom3"), "80"));
    EXPECT_EQ(link.Wire(2),
              Header("00", '3') + Body("bob,droom3,i,0,", "bob", Short("droom3"), "0"));
}

TEST_F(AdministrationTest, ManagerChangeNamesTheRoomWeAreInAmongSameNamedRooms) {
    // With two rooms named "hall", roomIndex 2 picks the third, so the code is still "droom3" and
    // not "droom1".
    state.rooms.names = {"hall", "music", "hall"};
    state.roomIndex = 2;
    Act("bob", AdminAction::MakeManager);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].to, "droom3");
}

TEST_F(AdministrationTest, ManagerChangeForAnUnlistedRoomDoesNothing) {
    // A room name missing from the list sends nothing and shows no message.
    state.roomName = "attic";
    Act("bob", AdminAction::MakeManager);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(prompt.messages.empty());
}

// CheckRoomSettings returns an empty string on success. Fields are checked in this order: limit (0
// to 250 after trimming blanks), name (20 bytes), either password (20 bytes), then a
// case-sensitive match. Ten GBK characters are exactly 20 bytes and pass.
TEST(RoomSettingsCheck, FieldsInOrder) {
    const std::string twenty(20, 'n');
    struct Case {
        RoomSettingsInput input;
        std::string error; // UTF-8
    } cases[] = {
        {{"", "pw", "pw", "0"}, ""},
        {{Gbk("十个汉字十个汉字十个"), "pw", "pw", " 250 "}, ""},
        {{"", "pw", "pw", "abc"}, "Please enter an integer."},
        {{"", "pw", "pw", ""}, "Please enter an integer."},
        {{"", "pw", "pw", "5x"}, "Please enter an integer."},
        {{"", "pw", "pw", "251"}, "Please enter an integer between 0 and 250."},
        {{"", "pw", "pw", "-1"}, "Please enter an integer between 0 and 250."},
        {{twenty + "x", "pw", "pw", "0"}, "房间名称不要超过10个字"},
        {{"", twenty + "x", twenty + "x", "0"}, "房间密码不要超过20个字"},
        {{"", twenty, twenty, "0"}, ""},
        {{"", "pw", "", "0"}, "请重新输入密码!"},
        {{"", "pw", "pW", "0"}, "请重新输入密码!"},
        // With several faults the first field in checking order is reported.
        {{twenty + "x", twenty + "x", "", "abc"}, "Please enter an integer."},
        {{twenty + "x", twenty + "x", twenty + "x", "0"}, "房间名称不要超过10个字"},
        {{"", "pw", twenty + "x", "0"}, "房间密码不要超过20个字"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(CheckRoomSettings(c.input)), c.error)
            << c.input.name << "/" << c.input.password << "/" << c.input.limit;
}

TEST_F(AdministrationTest, RoomSettingsRecordStartsFromClearValues) {
    // A stale received record must not leak its text, whisper flag or type into the settings
    // record.
    CMsg stale = Chat("bob", "所有人", "stale text", "TRUE", "5");
    room.RecordReceived(stale);
    // The first answer's passwords differ, so it is refused and the prompt asks again. The second
    // answer's " n " is trimmed to "n".
    prompt.settings = {RoomSettingsInput{"new", "a", "b", "10"},
                       RoomSettingsInput{"new", " n ", " n ", "10"}};
    room.administration().SelectUser("bob");
    room.administration().Run(AdminAction::RoomSettings);
    EXPECT_EQ(prompt.refusals, std::vector<std::string>{"请重新输入密码!"});
    ASSERT_EQ(link.sent.size(), 1u);
    // Command '7' carries the room name in the from field, the password in the addressee slot and
    // the limit in the colour field.
    EXPECT_EQ(link.Wire(0), Header("00", '7') + Body("", "new", Short("n"), "10"));
    EXPECT_EQ(room.administration().SelectedUser(), "");
}

} // namespace
} // namespace kestrel::test
