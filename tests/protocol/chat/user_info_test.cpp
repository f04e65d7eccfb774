/*
 * Checks the helpers that read and build user names, level bands, room keys and user-list lines.
 * Chinese text is turned into GBK bytes by Gbk() before it reaches them.
 */
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// A name loses its tail only when it ends in ')' with '(' exactly six bytes earlier. So "(abcd)"
// strips to nothing while "ab(cd)" stays, and a GBK suffix such as "(管理)" is one, four and one
// bytes. SameUser treats a name with such a suffix as the same user as the bare name.
TEST(StripLevelSuffix, RemovesOnlyASixByteSuffix) {
    struct Case {
        std::string name;
        std::string stripped;
    } cases[] = {
        {"ab" + Gbk("(管理)"), "ab"},
        {Gbk("张三(主持)"), Gbk("张三")},
        {Gbk("(系统)"), ""},
        {"ab(cdefg)", "ab(cdefg)"}, // ")" at the end but no "(" six bytes back
        {"ab(cd)", "ab(cd)"},
        {"(abcd)", ""},
        {"abcd)", "abcd)"},
        {"", ""},
        {")", ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripLevelSuffix(c.name), c.stripped) << c.name;
    EXPECT_TRUE(SameUser("ab" + Gbk("(管理)"), "ab"));
    EXPECT_FALSE(SameUser("ab", "abc"));
}

// Levels 30 to 79 are Host and 80 to 100 are Manager. Anything below 30 or above 100 is Ordinary,
// whose suffix text is empty.
TEST(LevelBand, Boundaries) {
    const std::pair<int, LevelBand> cases[] = {
        {-1, LevelBand::Ordinary},  {29, LevelBand::Ordinary}, {30, LevelBand::Host},
        {79, LevelBand::Host},      {80, LevelBand::Manager},  {100, LevelBand::Manager},
        {101, LevelBand::Ordinary},
    };
    for (const auto& [level, band] : cases)
        EXPECT_EQ(BandOfLevel(level), band) << level;
    EXPECT_EQ(LevelSuffixText(LevelBand::System), Gbk("(系统)"));
    EXPECT_EQ(LevelSuffixText(LevelBand::Ordinary), "");
}

// Client and server both build these; the last room's key has two digits.
TEST(LevelChange, RoomKeyAndTextForms) {
    // Room keys count from one, so index 9 gives droom10.
    EXPECT_EQ(ManagerRoomKey(0), "droom1");
    EXPECT_EQ(ManagerRoomKey(9), "droom10");
    EXPECT_EQ(LevelChangeText("tom", "droom10", "80"), "tom,droom10,i,80,");
    EXPECT_EQ(LevelChangeText(Gbk("张三"), Gbk("主持"), "30"), Gbk("张三,主持,i,30,"));
}

// Fields are tab-separated in the order name, image, level, sex, company, title, age and mailbox,
// and anything after the mailbox is ignored. Sex reads 男 as '1', 女 as '0' and any other text as
// '2'.
TEST(UserListLine, FieldsInOrderWithDefaults) {
    const UserInfo full =
        ParseUserListLine(Gbk("张三(主持)\t7\t35\t男\t单位\t经理\t28\ta@b.c\textra\tmore"));
    EXPECT_EQ(full.name, Gbk("张三(主持)"));
    EXPECT_EQ(full.image, 7);
    EXPECT_EQ(full.level, 35);
    EXPECT_EQ(full.sex, '1');
    EXPECT_EQ(full.company, Gbk("单位"));
    EXPECT_EQ(full.title, Gbk("经理"));
    EXPECT_EQ(full.age, 28);
    EXPECT_EQ(full.mailbox, "a@b.c");

    const UserInfo partial = ParseUserListLine(Gbk("ab\tx\t\t女"));
    EXPECT_EQ(partial.image, 0) << "no digits reads as 0";
    EXPECT_EQ(partial.level, 0);
    EXPECT_EQ(partial.sex, '0');
    EXPECT_EQ(partial.age, 0) << "a missing field reads as 0";
    EXPECT_EQ(partial.mailbox, "");

    EXPECT_EQ(ParseUserListLine("ab\t1\t2\tmale").sex, '2');
    EXPECT_EQ(ParseUserListLine("").name, "");
}

} // namespace
} // namespace kestrel
