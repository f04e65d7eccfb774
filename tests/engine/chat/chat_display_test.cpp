#include "engine/chat/colour.h"
#include "tests/support/room_fixture.h"

namespace kestrel::test {
namespace {

using Segments = std::vector<std::pair<std::string, Rgb>>; // UTF-8 text, colour

Segments ShownSegments(const ChatDisplay& display) {
    Segments segments;
    for (const ChatSegment& segment : display.Segments())
        segments.emplace_back(Utf8(segment.text), segment.colour);
    return segments;
}

using ChatDisplayTest = RoomTest;

TEST_F(ChatDisplayTest, VisibilityOfChatRecords) {
    struct Case {
        std::string from, to, sec;
        bool hideOwn;
        bool shown;
    } cases[] = {
        {"红", "所有人", "FALSE", false, true},
        {"红", "蓝", "FALSE", false, true}, // open lines between others are public
        {"红", "蓝", "TRUE", false, false}, // a whisper between two others
        {"红", "me", "TRUE", false, true},
        {"红", "me(主持)", "TRUE", false, true},
        {"me", "蓝", "TRUE", false, true},
        {"me", "蓝", "FALSE", true, false}, // own lines hidden by the filter
        {"红", "me", "FALSE", true, true},  // the filter hides only own lines
        {"红", "所有人", "TRUE", false, false},
        {"红", "蓝", "", false, false}, // neither whisper nor open
        {"红", "所有人", "", false, true},
    };
    for (const auto& c : cases) {
        room.composer().SetHideOwnMessages(c.hideOwn);
        const std::size_t before = room.display().Segments().size();
        room.RecordReceived(Chat(c.from, c.to, "hi", c.sec));
        EXPECT_EQ(room.display().Segments().size() > before, c.shown)
            << c.from << " -> " << c.to << " sec " << c.sec << " hide " << c.hideOwn;
    }
}

TEST_F(ChatDisplayTest, PhraseLayoutByAction) {
    const Rgb red{255, 0, 0};
    struct Case {
        std::string type;
        Segments segments;
        std::string boardLine;
    } cases[] = {
        {"0",
         {{"红", kNameColour},
          {"与", kSystemColour},
          {"蓝", kNameColour},
          {"说：", kSystemColour},
          {"hi", red},
          {"\r\n", red}},
         "红与蓝说：hi"},
        {"", // no action chosen: shown as action 0
         {{"红", kNameColour},
          {"与", kSystemColour},
          {"蓝", kNameColour},
          {"说：", kSystemColour},
          {"hi", red},
          {"\r\n", red}},
         "红与蓝说：hi"},
        {"2",
         {{"红", kNameColour},
          {"亲了亲 ", kSystemColour},
          {"蓝", kNameColour},
          {" 的脸颊：", kSystemColour},
          {"hi", red},
          {"\r\n", red}},
         "红亲了亲 蓝 的脸颊：hi"},
        {"3",
         {{"红", kNameColour},
          {"轻轻地拥抱着", kSystemColour},
          {"蓝", kNameColour},
          {"：", kSystemColour},
          {"hi", red},
          {"\r\n", red}},
         "红轻轻地拥抱着蓝：hi"},
        {"19",
         {{"红", kNameColour},
          {"张大嘴巴，打了个哈欠： ", kSystemColour},
          {"hi", red},
          {"\r\n", red}},
         "红张大嘴巴，打了个哈欠： hi"},
        {"33", {}, ""},
        {"-4", {}, ""},
    };
    for (const auto& c : cases) {
        ChatDisplay display(state, hooks);
        hooks.boardLines.clear();
        CMsg record = Chat("红", "蓝", "hi", "FALSE", c.type);
        record.clr = "255,0,0";
        display.ShowRecord(record, false);
        EXPECT_EQ(ShownSegments(display), c.segments) << "type " << c.type;
        const std::vector<std::string> lines =
            c.boardLine.empty() ? std::vector<std::string>() : std::vector{c.boardLine};
        EXPECT_EQ(hooks.boardLines, lines) << "type " << c.type;
    }
}

TEST_F(ChatDisplayTest, EveryActionNameAndPhrase) {
    // Sender 甲, addressee 乙, text "t", as the whiteboard's text view receives the line.
    const std::pair<std::string, std::string> actions[] = {
        {"无", "甲与乙说：t"},
        {"叫嚷", "甲冲乙叫：t"},
        {"亲亲", "甲亲了亲 乙 的脸颊：t"},
        {"拥抱", "甲轻轻地拥抱着乙：t"},
        {"暴怒", "甲朝乙横眉竖目道：t"},
        {"眨眼", "甲与乙眨巴了两下眼睛：t"},
        {"轻推", "甲轻轻地推了推乙的胳膊：t"},
        {"点头", "甲对乙点了点头：t"},
        {"询问", "甲问乙道：t"},
        {"傻笑", "甲傻兮兮的朝乙笑笑：t"},
        {"拳打", "甲对准乙就是一拳：t"},
        {"脚踢", "甲凌空一腿踢在乙脑袋上：t"},
        {"告诫", "甲拉着乙的手语气心长地说：t"},
        {"耳光", "甲狠狠地掴了乙几个耳光：t"},
        {"鞠躬", "甲毕恭毕敬地向乙弯腰鞠躬：t"},
        {"歉意", "甲感到十二分的歉意，低声对乙说：t"},
        {"同意", "甲很赞同乙：t"},
        {"惊讶", "甲惊讶的对乙吐了吐舌头：t"},
        {"摇头", "甲对乙摇了摇头：t"},
        {"哈欠", "甲张大嘴巴，打了个哈欠： t"},
        {"微笑", "甲对乙微微一笑：t"},
        {"握手", "甲紧紧的握住乙的手：t"},
        {"挥手", "甲向乙挥手：t"},
        {"耸肩", "甲耸耸双肩： t"},
        {"大哭", "甲忍不住放声大哭： t"},
        {"抽泣", "甲双手捂着脸，呜呜咽咽的： t"},
        {"安慰", "甲拍拍乙的肩膀，双眼关切的说：t"},
        {"生气", "甲气鼓鼓的嘟嘴道： t"},
        {"承诺", "甲把胸脯拍得噼啪响： t"},
        {"不舍", "甲依依不舍地拉着乙的衣角：t"},
        {"深情", "甲用深情的眼神，痴痴地看着乙：t"},
        {"迷惑", "甲抓抓头皮露出迷惑的神情： t"},
        {"耳语", "甲悄悄地对乙耳语：t"},
    };
    const std::vector<std::string> names = Room::ActionNames();
    ASSERT_EQ(names.size(), std::size(actions));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Utf8(names[i]), actions[i].first) << i;
        hooks.boardLines.clear();
        room.display().AddChatLine(static_cast<int>(i), Gbk("甲"), Gbk("乙"), "t", "0,0,0");
        EXPECT_EQ(hooks.boardLines, std::vector<std::string>{actions[i].second}) << i;
    }
}

TEST_F(ChatDisplayTest, LineWithoutSenderOrAddresseeShowsNothing) {
    room.composer().SetHideOwnMessages(false);
    room.RecordReceived(Chat("红", "", "hi")); // sent while the target list had no selection
    CMsg anonymous = Chat("红", "所有人", "hi");
    anonymous.from = "0501001";
    room.RecordReceived(anonymous);
    EXPECT_EQ(Shown(), "");
}

TEST(ColourText, ParsesThreePartsKeepingLowBytes) {
    const std::pair<std::string, Rgb> cases[] = {
        {"255,0,0", {255, 0, 0}},
        {"0,136,255", {0, 136, 255}},
        {"256,257,-1", {0, 1, 255}},
        {"1,2", {1, 0, 2}},
        {"7", {0, 0, 7}},
        {"abc", {0, 0, 0}},
        {"1,x,y,3", {1, 0, 3}},
        {"", {0, 0, 0}},
        {" 12 ,34,56x", {12, 34, 56}},
    };
    for (const auto& [text, colour] : cases)
        EXPECT_EQ(ParseColourText(text), colour) << text;
    EXPECT_EQ(ColourText({0, 136, 255}), "0,136,255");
}

TEST_F(ChatDisplayTest, NoticesOfEnteringLeavingAndExpulsion) {
    room.RecordReceived(Notice("-1", FullName("红")));
    room.RecordReceived(Notice("-2", FullName("红")));
    room.RecordReceived(Notice("-7", FullName("蓝(主持)")));
    EXPECT_EQ(Shown(), "红风尘仆仆地推门而入\r\n"
                       "红静静地离开了，孤单的背影显得格外潇洒\r\n"
                       "系统：聊天室掌门人以一招'佛山无影脚',将蓝踢出门外\r\n");
    EXPECT_EQ(ShownSegments(room.display()),
              (Segments{{"红", kNameColour},
                        {"风尘仆仆地推门而入\r\n", kNoticeColour},
                        {"红", kNameColour},
                        {"静静地离开了，孤单的背影显得格外潇洒\r\n", kNoticeColour},
                        {"系统：聊天室掌门人以一招'佛山无影脚',将", kSystemColour},
                        {"蓝", kNameColour},
                        {"踢出门外\r\n", kSystemColour}}));
    EXPECT_FALSE(state.expelled);

    room.RecordReceived(Notice("-7", state.ownFullName));
    const Segments segments = ShownSegments(room.display());
    const Segments tail(segments.end() - 3, segments.end());
    EXPECT_EQ(tail, (Segments{{"系统：聊天室掌门人以一招'佛山无影脚',将", kSystemColour},
                              {"你", kNameColour},
                              {"踢出门外\r\n", kSystemColour}}));
    EXPECT_TRUE(state.expelled);
}

TEST_F(ChatDisplayTest, ServerClosingFlagFollowsNotices) {
    room.RecordReceived(Notice("-3", FullName("系统")));
    EXPECT_TRUE(state.serverClosing);
    room.RecordReceived(Notice("-5", FullName("系统")));
    EXPECT_FALSE(state.serverClosing);
    EXPECT_EQ(Shown(), "");
}

TEST_F(ChatDisplayTest, NothingShowsBeforeTheOwnEnterRecordReturns) {
    state.enterConfirmed = false;
    room.RecordReceived(Chat("红", "所有人", "early"));
    room.RecordReceived(Notice("-1", FullName("红")));
    room.display().AppendSystem(Gbk("error"));
    EXPECT_EQ(Shown(), "");

    CMsg other = Notice("-1", state.ownFullName);
    other.text = "09:59:59"; // an older enter of the same name is not ours
    room.RecordReceived(other);
    EXPECT_FALSE(state.enterConfirmed);

    CMsg echo = Notice("-1", state.ownFullName);
    echo.text = state.loginTime;
    room.RecordReceived(echo);
    EXPECT_TRUE(state.enterConfirmed);
    EXPECT_EQ(Shown(), "me风尘仆仆地推门而入\r\n");
}

TEST_F(ChatDisplayTest, FilterHidesOwnChatButNotOwnEnterNotice) {
    room.composer().SetHideOwnMessages(true);
    CMsg own = Chat("me", "所有人", "mine");
    own.from = state.ownFullName;
    room.RecordReceived(own);
    CMsg echo = Notice("-1", state.ownFullName);
    echo.text = state.loginTime;
    room.RecordReceived(echo);
    EXPECT_EQ(Shown(), "me风尘仆仆地推门而入\r\n");
}

TEST_F(ChatDisplayTest, TrimsTheOldestTenThousandCharactersNotBytes) {
    ChatDisplay& display = room.display();
    std::size_t trimmed = 0;
    QObject::connect(&display, &ChatDisplay::trimmed,
                     [&](std::size_t characters) { trimmed += characters; });
    std::string wide;
    for (int i = 0; i < 9999; ++i)
        wide += Gbk("中");
    display.AppendSystem(wide + "ab");
    display.AppendSystem(std::string(4999, 'c'));
    EXPECT_EQ(display.CharacterCount(), 15000u);
    display.AppendSystem("d"); // exactly 15000 before: nothing goes
    EXPECT_EQ(trimmed, 0u);
    EXPECT_EQ(display.CharacterCount(), 15001u);

    display.AppendSystem("z"); // 15001 before: the oldest 10000 characters go
    EXPECT_EQ(trimmed, 10000u);
    EXPECT_EQ(display.CharacterCount(), 5002u);
    EXPECT_EQ(display.PlainText(), "b" + std::string(4999, 'c') + "dz");
}

} // namespace
} // namespace kestrel::test
