/*
 * Checks the chat Roster through the RoomTest fixture. User lists are loaded with LoadUsers or
 * recorded as "-4" messages, and enter and leave notices go through room.RecordReceived. The tests
 * then compare the rows, the user table entries, the icons and the details text against what they
 * expect. Names go in through Gbk and are read back through Utf8, so the tests can compare them
 * with UTF-8 literals.
 */
#include "tests/support/room_fixture.h"

namespace kestrel::test {
namespace {

using RosterTest = RoomTest;

// Flattens the rows, in their order, into (UTF-8 text, image) pairs so a whole roster can be
// compared with one Rows literal.
std::vector<std::pair<std::string, int>> RowsOf(const Roster& roster) {
    std::vector<std::pair<std::string, int>> rows;
    for (const RosterRow& row : roster.Rows())
        rows.emplace_back(Utf8(row.text), row.image);
    return rows;
}

using Rows = std::vector<std::pair<std::string, int>>;

TEST_F(RosterTest, FirstUserListFillsRowsAndFindsTheOwnEntry) {
    // Only the first list fills the rows. The own entry is picked from it, and its name is
    // reported without the parenthesised suffix.
    LoadUsers({{"红", 1, 0}, {"me(主持)", 3, 35}, {"蓝", 2, 0}});
    EXPECT_EQ(RowsOf(room.roster()), (Rows{{"红", 1}, {"me(主持)", 3}, {"蓝", 2}}));
    EXPECT_EQ(room.roster().OwnDisplayName(), "me");
    EXPECT_EQ(room.roster().OwnImage(), 3);

    // Later lists rewrite the table from entry 0 but leave the rows to the notices.
    LoadUsers({{"绿", 4, 0}});
    // A second list of one name still leaves three rows. Slot 0 of the table is overwritten, and
    // slot 1 keeps the entry from the first list.
    EXPECT_EQ(RowsOf(room.roster()).size(), 3u);
    EXPECT_EQ(Utf8(room.roster().UserTable()[0].name), "绿");
    EXPECT_EQ(Utf8(room.roster().UserTable()[1].name), "me(主持)");
}

// A list whose first name is empty does not count as the first list: it gives no rows and no own
// name, and the following list still fills the rows.
TEST_F(RosterTest, ListStartingWithAnEmptyNameLeavesTheRosterOpenForTheNext) {
    LoadUsers({{"", 1, 0}});
    EXPECT_TRUE(room.roster().Rows().empty());
    EXPECT_EQ(room.roster().OwnDisplayName(), "");
    LoadUsers({{"me", 3, 0}, {"红", 1, 0}});
    EXPECT_EQ(RowsOf(room.roster()), (Rows{{"me", 3}, {"红", 1}}));
}

TEST_F(RosterTest, UserTableHoldsTwoHundredFiftyEntries) {
    std::vector<std::string> lines;
    for (int i = 0; i < 260; ++i)
        lines.push_back("u" + std::to_string(i) + "\t1\t0");
    // StoreUserList returns the number of lines given, 260, but the table keeps only the first
    // 250. So its last entry is u249, and filling from it gives 250 rows.
    EXPECT_EQ(room.roster().StoreUserList(lines), 260u);
    EXPECT_EQ(room.roster().UserTable().back().name, "u249");
    room.roster().FillFromUserTable(state.ownFullName);
    EXPECT_EQ(room.roster().Rows().size(), 250u);
}

// Notice "-1" adds a row, and "-2" and "-7" each remove one. A leave matches on the name without
// its suffix: "蓝" removes the row "蓝(管理)", while an unknown name like "nobody" changes nothing.
TEST_F(RosterTest, EnterAndLeaveNoticesChangeRows) {
    LoadUsers({{"me", 3, 0}, {"红", 1, 0}});
    room.RecordReceived(Notice("-1", FullName("蓝(管理)", 12)));
    room.RecordReceived(Notice("-1", state.ownFullName)); // the own enter adds no row
    room.RecordReceived(Notice("-1", FullName("紫", 99)));
    EXPECT_EQ(RowsOf(room.roster()), (Rows{{"me", 3}, {"红", 1}, {"蓝(管理)", 12}, {"紫", 99}}));
    EXPECT_FALSE(room.roster().Rows()[3].HasIcon()); // image 99 draws no icon, the row stays
    EXPECT_TRUE(room.roster().Rows()[2].HasIcon());

    room.RecordReceived(Notice("-2", FullName("蓝", 12)));
    room.RecordReceived(Notice("-7", FullName("红", 1)));
    room.RecordReceived(Notice("-2", FullName("nobody", 1)));
    EXPECT_EQ(RowsOf(room.roster()), (Rows{{"me", 3}, {"紫", 99}}));
}

// Images 18 and -1 lie outside the image list. The rows keep these raw numbers and draw no icon,
// and FindUser still returns the table entry with image 18.
TEST_F(RosterTest, IconOutsideTheImageListKeepsRowAndEntry) {
    LoadUsers({{"me", 3, 0}, {"红", 18, 0}, {"蓝", -1, 0}});
    EXPECT_EQ(RowsOf(room.roster()), (Rows{{"me", 3}, {"红", 18}, {"蓝", -1}}));
    EXPECT_FALSE(room.roster().Rows()[1].HasIcon());
    EXPECT_FALSE(room.roster().Rows()[2].HasIcon());
    ASSERT_NE(room.roster().FindUser(Gbk("红")), nullptr);
    EXPECT_EQ(room.roster().FindUser(Gbk("红"))->image, 18);
}

TEST_F(RosterTest, ReplaceLevelSuffixNeedsRowAndEntry) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    room.RecordReceived(Notice("-1", MakeFullName(6, 1, "late", "")));
    Roster& roster = room.roster();
    roster.SetUserImage("bob", 9);
    roster.ReplaceLevelSuffix("bob", Gbk("(主持)"));
    roster.ReplaceLevelSuffix("late", Gbk("(主持)")); // entered after the list: no entry
    // Bob's row gains the suffix and keeps image 4 despite SetUserImage(9). "late" has a row but
    // no table entry, so it stays bare.
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"bob(主持)", 4}, {"late", 6}}));
    // Looked up by its full row text "bob(主持)", the row has its suffix replaced, giving "bob(管理)".
    roster.ReplaceLevelSuffix(Gbk("bob(主持)"), Gbk("(管理)"));
    EXPECT_EQ(Utf8(roster.Rows()[1].text), "bob(管理)");
    EXPECT_EQ(Utf8(roster.UserTable()[1].name), "bob"); // the table itself is unchanged
}

// A holder's row shows image 17 for WhiteboardRight and 16 for VoiceFloor. The third argument is
// the image the row gets back when the mark moves on: y, marked with 16, returns to 16 when me
// takes the whiteboard mark, and x returns to 4.
TEST_F(RosterTest, MarkHolderMovesTheMarkAndRestoresTheImage) {
    LoadUsers({{"me", 3, 0}, {"x", 4, 0}, {"y", 5, 0}});
    Roster& roster = room.roster();
    roster.MarkHolder("x", HolderSlot::WhiteboardRight, 4);
    roster.MarkHolder("y", HolderSlot::VoiceFloor, 5);
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"x", 17}, {"y", 16}}));
    roster.MarkHolder("y", HolderSlot::WhiteboardRight, 16);
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"x", 4}, {"y", 17}}));
    roster.MarkHolder("me", HolderSlot::WhiteboardRight, 3);
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 17}, {"x", 4}, {"y", 16}}));
}

// Two rows strip to "bob". MarkHolder, given "bob(管理)", marks both. SetUserImage and RemoveUser
// each touch only the first of them, the plain "bob" row, even though RemoveUser is given
// "bob(主持)".
TEST_F(RosterTest, DuplicateStrippedNames) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}, {"bob(主持)", 5, 40}});
    Roster& roster = room.roster();
    roster.MarkHolder(Gbk("bob(管理)"), HolderSlot::VoiceFloor, 4);
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"bob", 16}, {"bob(主持)", 16}}));
    roster.SetUserImage("bob", 1);
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"bob", 1}, {"bob(主持)", 16}}));
    roster.RemoveUser(Gbk("bob(主持)"));
    EXPECT_EQ(RowsOf(roster), (Rows{{"me", 3}, {"bob(主持)", 16}}));
}

TEST_F(RosterTest, UserDetailsText) {
    CMsg list;
    // Each tab-separated line holds a name, an image and a number, then sex, company, duty, age
    // and mailbox.
    list.type = "-4";
    list.userList = {Gbk("me\t3\t0"), Gbk("红(主持)\t1\t40\t女\t工厂\t经理\t28\tr@x.cn"),
                     Gbk("蓝\t2\t0\t?"), "a\t2\t0"};
    room.RecordReceived(list);
    room.RecordReceived(Notice("-1", FullName("new")));
    const Roster& roster = room.roster();
    // The name loses its suffix, and the fields come out in a different order from the line: 工厂 is
    // shown as 单位 and 经理 as 职务.
    EXPECT_EQ(Utf8(roster.UserDetailsText(1)),
              "名称: 红\n性别: 女\n年龄: 28\n职务: 经理\n单位: 工厂\n信箱: r@x.cn");
    // A sex of "?" shows as "不清楚", and missing fields give age 0 and empty text.
    EXPECT_EQ(Utf8(roster.UserDetailsText(2)),
              "名称: 蓝\n性别: 不清楚\n年龄: 0\n职务: \n单位: \n信箱: ");
    EXPECT_EQ(roster.UserDetailsText(3), ""); // a one-byte name
    EXPECT_EQ(roster.UserDetailsText(4), ""); // no table entry
    EXPECT_EQ(roster.UserDetailsText(9), "");
}

} // namespace
} // namespace kestrel::test
