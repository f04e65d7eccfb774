/*
 * Tests how a Room dispatches received records. It covers command headers that are handled without
 * being shown as chat, unknown commands that fall through to ordinary chat, expulsion and level
 * changes that update the roster and composer, the closing rules for notices, and what is shown
 * after receive or send failures. Each test drives the room through RecordReceived or a failure
 * hook, then checks the fake prompt, hooks, link, display and session state supplied by the
 * RoomTest fixture. ClosingRules and the receive-failure test build a fresh SessionState,
 * RecordingLink and Room for each case, so flags from one case cannot affect the next.
 */
#include "tests/support/room_fixture.h"

namespace kestrel::test {
namespace {

using DispatchTest = RoomTest;

// Each case pairs one header command character and its from, to and clr fields with the warnings,
// newly shown text, hook calls and session ends it must produce; for example '9' ends the session
// with ServerStopped, '0' with Expelled, and '3' and '7' show a system line without any warning.
TEST_F(DispatchTest, HeaderCommandsEndTheDispatch) {
    struct Case {
        char command;
        std::string from, to, clr;
        std::vector<std::string> messages;
        std::string shown;
        std::vector<std::string> calls;
        std::vector<SessionEnd> ends;
    } cases[] = {
        {'9', "x", "y", "", {"服务器已经关掉,程序将退出。"}, "", {}, {SessionEnd::ServerStopped}},
        {'0',
         "me",
         "捣乱",
         "",
         {"你被管理员请出此房间,程序将关闭.\n原因是:捣乱"},
         "",
         {},
         {SessionEnd::Expelled}},
        {'2', "me", "注意言辞", "", {"注意言辞"}, "", {}, {}},
        {'3',
         "红",
         "droom1",
         "80",
         {},
         "系统消息：已经成功为红修改房间管理级别。 级别：80。\r\n",
         {},
         {}},
        {'7',
         "大厅",
         "pw",
         "50",
         {},
         "系统消息: 房间设置成功。房间新名称为：大厅，最高可在线人数：50。\r\n",
         {},
         {}},
        {'5', "a.doc", "1234", "", {}, "", {}, {}}, // the room's file sharing takes it
        {'6', "", "", "", {}, "", {}, {}},
        {'A', "pic", "3", "", {}, "", {}, {}},
        {'e', "", "", "", {}, "", {}, {}}, // the room's whiteboard takes it
        {'y', "", "", "", {}, "", {}, {}}, // the room's media takes it
        {'u', "红", "所有人", "", {}, "", {}, {}},
        {'i', "红", "所有人", "", {}, "", {}, {}},
    };
    // The fixture's room is shared by every case, so the recorders are cleared first, and shown
    // text is compared only from `before` onward so earlier cases' output is ignored.
    for (const auto& c : cases) {
        prompt.messages.clear();
        prompt.messageKinds.clear();
        hooks.calls.clear();
        link.ends.clear();
        const std::size_t before = Shown().size();
        CMsg record = Command(c.command, c.from, c.to, c.clr);
        record.type = "0"; // also shaped like a chat line: it must not be shown as one
        record.text = Gbk("body");
        record.m_bClose = 1;
        // This user list must not reach the roster: the check below requires row 0's name to stay
        // empty after every command.
        record.userList = {"stored\t1\t0"};
        room.RecordReceived(record);
        EXPECT_EQ(prompt.messages, c.messages) << c.command;
        // Being expelled, the server stopping and a manager's warning are all warnings.
        EXPECT_EQ(prompt.messageKinds,
                  std::vector<MessageKind>(c.messages.size(), MessageKind::Warning))
            << c.command;
        EXPECT_EQ(Shown().substr(before), c.shown) << c.command;
        EXPECT_EQ(hooks.calls, c.calls) << c.command;
        EXPECT_EQ(link.ends, c.ends) << c.command;
        // No command tears the link down even though m_bClose is 1; any session end is reported
        // through link.ends instead.
        EXPECT_EQ(link.teardowns, 0) << c.command;
        EXPECT_TRUE(room.roster().UserTable()[0].name.empty()) << c.command;
    }
}

// 'z' is not a handled command, so the record is shown as an ordinary chat line built from the
// sender's full name, the target and the text.
TEST_F(DispatchTest, UnknownCommandGoesOnAsAnOrdinaryRecord) {
    CMsg record = Command('z', "", "所有人");
    record.from = MakeFullName(5, 1, "red", "");
    record.text = "hi";
    room.RecordReceived(record);
    EXPECT_EQ(Shown(), "red与所有人说：hi\r\n");
}

// Bob is selected as the target before his expulsion arrives. The record must remove him from the
// composer's targets, leaving carol and the all-users entry, reset the selection to kNoTarget,
// drop his roster row, and show his name with the reason.
TEST_F(DispatchTest, AnotherUserExpelled) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}, {"carol", 5, 0}});
    room.RowClicked(1);
    room.RowClicked(2);
    room.composer().TargetChosen(1); // bob
    room.RecordReceived(Command('1', "bob", "刷屏"));
    EXPECT_EQ(room.composer().Targets(), (std::vector<std::string>{"carol", Gbk("所有人")}));
    EXPECT_EQ(room.composer().SelectedTarget(), ChatComposer::kNoTarget);
    ASSERT_EQ(room.roster().Rows().size(), 2u);
    EXPECT_EQ(room.roster().Rows()[1].text, "carol");
    EXPECT_EQ(ShownAsReceived(), (std::vector<std::string>{"bob", "刷屏"}));
    // The notice ends its line: the next chat line starts on a line of its own.
    CMsg chat = Command('z', "", "所有人");
    chat.from = MakeFullName(5, 1, "carol", "");
    chat.text = "hi";
    room.RecordReceived(chat);
    EXPECT_EQ(Shown(), "系统消息: bob被管理员请出此房间.原因是:刷屏\r\ncarol与所有人说：hi\r\n");
}

// A '4' command appends its to field to the named user's row text. Its clr field becomes ownLevel
// only when the named user is the own user.
TEST_F(DispatchTest, LevelChangeTouchesOnlyThatRowAndTheOwnLevel) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    state.ownLevel = 0;
    state.levelSuffixText = "";
    // Bob's level change only changes his row: ownLevel and the suffix text stay as set above.
    room.RecordReceived(Command('4', "bob", "主持", "30"));
    EXPECT_EQ(Utf8(room.roster().Rows()[1].text), "bob(主持)");
    EXPECT_EQ(state.ownLevel, 0);
    EXPECT_EQ(state.levelSuffixText, "");

    // Naming the own user sets ownLevel to 30 from clr, while entryLevel and levelSuffixText stay
    // unchanged.
    room.RecordReceived(Command('4', "me", "主持", "30"));
    EXPECT_EQ(Utf8(room.roster().Rows()[0].text), "me(主持)");
    EXPECT_EQ(state.ownLevel, 30);
    EXPECT_EQ(state.entryLevel, 0); // command headers keep the level of entry
    EXPECT_EQ(state.levelSuffixText, "");
}

// Each case gives a notice type, its m_bClose value, the sender, the three session flags, and the
// expected teardown and shown text. For example, "-4" with close 0 never tears down; own "-4" with
// close 1 tears down and shows nothing when expelled, the server-gone line when only the server is
// closing, and the name-taken line when neither flag is set.
TEST_F(DispatchTest, ClosingRules) {
    const std::string own = MakeFullName(3, 2, "me", "");
    const std::string other = MakeFullName(4, 1, "bob", "");
    const std::string serverGone = "服务器已经关掉!\r\n";
    const std::string nameTaken = "已经有人使用这个名称，请换一个名称重新登录\r\n";
    struct Case {
        std::string type;
        int close;
        std::string from;
        bool expelled, serverClosing, confirmed;
        bool teardown;
        std::string shown;
    } cases[] = {
        {"-4", 0, own, true, true, true, false, ""},
        {"-2", 1, own, false, false, true, false, "me静静地离开了，孤单的背影显得格外潇洒\r\n"},
        {"-2", 1, own, false, true, true, false, "me静静地离开了，孤单的背影显得格外潇洒\r\n"},
        {"-4", 1, other, false, false, true, false, ""},
        {"-1", 1, other, false, false, true, false, "bob风尘仆仆地推门而入\r\n"},
        {"-4", 1, own, true, false, true, true, ""},
        {"-4", 1, own, true, true, true, true, ""},
        {"-4", 1, other, true, true, true, true, serverGone},
        {"-4", 1, own, false, true, true, true, serverGone},
        {"-4", 1, own, false, false, true, true, nameTaken},
        // The refused name shows even before the entry was confirmed.
        {"-4", 1, own, false, false, false, true, nameTaken},
        // The server's refusal of a name already in a room: it clears the closing flag, so the
        // name rule is the one that fires.
        {"-5", 1, own, false, true, false, true, nameTaken},
    };
    for (const auto& c : cases) {
        SessionState fresh;
        fresh.ownFullName = own;
        fresh.loginTime = "10:00:00";
        fresh.expelled = c.expelled;
        fresh.serverClosing = c.serverClosing;
        fresh.enterConfirmed = c.confirmed;
        // The link and room both work on `fresh`, while prompt, hooks and clock still come from
        // the fixture.
        RecordingLink freshLink(fresh);
        Room freshRoom(fresh, freshLink, prompt, hooks, clock);
        CMsg record = Notice(c.type, c.from);
        record.m_bClose = c.close;
        freshRoom.RecordReceived(record);
        // `where` labels each failure with the case's type, close value, sender and flags.
        const std::string where = c.type + " close " + std::to_string(c.close) + " from " + c.from +
                                  " expelled " + std::to_string(c.expelled) + " closing " +
                                  std::to_string(c.serverClosing);
        EXPECT_EQ(freshLink.teardowns, c.teardown ? 1 : 0) << where;
        EXPECT_EQ(Utf8(freshRoom.display().PlainText()), c.shown) << where;
        // No case changes enterConfirmed, not even the other user's "-1" enter notice.
        EXPECT_EQ(fresh.enterConfirmed, c.confirmed) << where;
    }
}

// ReceiveFailed always shows the same two lines and tears the link down once. The server-gone line
// is added only when the server is closing and the user was not expelled.
TEST_F(DispatchTest, ReceiveFailureShowsTwoLinesThenClosesByTheRules) {
    const std::string lines = "踢出会话房间\r\n关闭连接\r\n";
    struct Case {
        bool expelled, serverClosing;
        std::string shown;
    } cases[] = {
        {false, false, lines},
        {true, false, lines},
        {false, true, lines + "服务器已经关掉!\r\n"},
        {true, true, lines},
    };
    for (const auto& c : cases) {
        SessionState fresh;
        fresh.ownFullName = state.ownFullName;
        fresh.enterConfirmed = true;
        fresh.expelled = c.expelled;
        fresh.serverClosing = c.serverClosing;
        RecordingLink freshLink(fresh);
        Room freshRoom(fresh, freshLink, prompt, hooks, clock);
        freshRoom.ReceiveFailed();
        EXPECT_EQ(freshLink.teardowns, 1) << c.expelled << c.serverClosing;
        EXPECT_EQ(Utf8(freshRoom.display().PlainText()), c.shown) << c.expelled << c.serverClosing;
        // A failed receive sends nothing over the link.
        EXPECT_TRUE(freshLink.sent.empty());
    }
}

// A send failure shows only the first of the two failure lines and leaves the link up.
TEST_F(DispatchTest, SendFailureIsShown) {
    room.SendFailed();
    EXPECT_EQ(Shown(), "踢出会话房间\r\n");
    EXPECT_EQ(link.teardowns, 0);
}

// An own "-1" notice whose text is the login time confirms the entry. Its tab-separated user list
// fills the roster first, so the own enter finds "me" already present and adds no third row.
TEST_F(DispatchTest, UserListFillsBeforeTheRecordIsShown) {
    CMsg record = Notice("-1", state.ownFullName);
    record.text = state.loginTime;
    record.userList = {"me\t3\t0", "bob\t4\t0"};
    state.enterConfirmed = false;
    room.RecordReceived(record);
    EXPECT_TRUE(state.enterConfirmed);
    EXPECT_EQ(room.roster().Rows().size(), 2u); // the own enter added no third row
    EXPECT_EQ(room.roster().OwnDisplayName(), "me");
}

} // namespace
} // namespace kestrel::test
