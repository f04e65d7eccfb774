/*
 * Tests ChatDisplay, which turns records into coloured segments and whiteboard lines.
 * RecordReceived decides whether a chat record or notice shows. ShowRecord and AddChatLine lay out
 * the phrase for an action, and AppendSystem adds system text. The file also covers colour text
 * parsing, the expelled and server-closing flags set by notices, the gate that shows nothing until
 * our own enter notice returns, and trimming of old characters.
 */
#include "engine/chat/colour.h"
#include "tests/support/room_fixture.h"

#include <set>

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

// A whisper ("TRUE") shows only when we send or receive it, suffix ignored. An open line ("FALSE")
// shows between anyone. An empty flag shows only when addressed to everyone, and a whisper to
// everyone never shows.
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
    // A fresh ChatDisplay per case keeps segments from piling up. Types "33" and "-4" fall outside
    // 0 to 32, so they show nothing and post no board line.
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

TEST_F(ChatDisplayTest, EveryActionShowsOneWholeLineAndTheBoardTheSameText) {
    // Whatever its phrase, a line starts with the sender in blue, puts the phrase in black with
    // the addressee, if it names one, in blue, ends the phrase in a full-width colon, then shows
    // the text and the line break in the sender's colour; the whiteboard's view gets the same
    // text without the break. The comma that places the addressee never shows.
    const Rgb colour{12, 34, 56};
    // Names must be distinct and non-empty for all 33 actions.
    const std::vector<std::string> names = Room::ActionNames();
    ASSERT_EQ(names.size(), 33u); // actions 0 to 32
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (int action = 0; action < 33; ++action) {
        SCOPED_TRACE("action " + std::to_string(action) + " " + Utf8(names[action]));
        EXPECT_FALSE(names[action].empty());
        ChatDisplay display(state, hooks);
        hooks.boardLines.clear();
        display.AddChatLine(action, Gbk("甲"), Gbk("乙"), "t", "12,34,56");
        const Segments shown = ShownSegments(display);
        // Four segments means sender, phrase, text and break. Six means the phrase is split around
        // the addressee.
        ASSERT_TRUE(shown.size() == 4 || shown.size() == 6) << shown.size();
        const bool namesAddressee = shown.size() == 6;
        EXPECT_EQ(shown.front(), std::make_pair(std::string("甲"), kNameColour));
        std::string phrase;
        // Walks only the middle segments, from index 1 up to the text segment.
        for (std::size_t i = 1; i + 2 < shown.size(); ++i) {
            if (namesAddressee && i == 2) {
                EXPECT_EQ(shown[i], std::make_pair(std::string("乙"), kNameColour));
                continue;
            }
            EXPECT_EQ(shown[i].second, kSystemColour);
            phrase += shown[i].first;
        }
        // Phrases without an addressee end in the colon plus a blank, as action 19 does.
        const std::string colon = namesAddressee ? "：" : "： ";
        ASSERT_GE(phrase.size(), colon.size());
        EXPECT_EQ(phrase.substr(phrase.size() - colon.size()), colon);
        EXPECT_EQ(phrase.find(','), std::string::npos);
        EXPECT_EQ(phrase.find('\n'), std::string::npos);
        EXPECT_EQ(shown[shown.size() - 2], std::make_pair(std::string("t"), colour));
        EXPECT_EQ(shown.back(), std::make_pair(std::string("\r\n"), colour));
        std::string line;
        // The board line joins every segment except the final break.
        for (std::size_t i = 0; i + 1 < shown.size(); ++i)
            line += shown[i].first;
        EXPECT_EQ(hooks.boardLines, std::vector<std::string>{line});
    }
}

TEST_F(ChatDisplayTest, LineWithoutSenderOrAddresseeShowsNothing) {
    room.composer().SetHideOwnMessages(false);
    // Sent while the target list had no selection, this record has an empty addressee and shows
    // nothing.
    room.RecordReceived(Chat("红", "", "hi")); // sent while the target list had no selection
    CMsg anonymous = Chat("红", "所有人", "hi");
    // The prefix alone, like "0302001me" without "me", leaves the sender name empty.
    anonymous.from = "0501001";
    room.RecordReceived(anonymous);
    EXPECT_EQ(Shown(), "");
}

TEST(ColourText, ParsesThreePartsKeepingLowBytes) {
    // The first part is red and the last is blue, so "1,2" gives 1,0,2 and "7" gives blue 7. Each
    // part keeps its low byte: 256→0, 257→1, -1→255. Blanks and trailing junk are skipped, and a
    // non-number gives 0.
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
    // "-1" means entering, "-2" leaving and "-7" expulsion. The suffix on "蓝(主持)" is dropped in
    // the text shown.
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
    // Only the names came from the server; the notices are the program's own words.
    EXPECT_EQ(ShownAsReceived(), (std::vector<std::string>{"红", "红", "蓝"}));

    // Our own expulsion shows "你" and sets expelled. ShownAsReceived gains nothing, since "你" is
    // the program's word, not a name from the server.
    room.RecordReceived(Notice("-7", state.ownFullName));
    const Segments segments = ShownSegments(room.display());
    const Segments tail(segments.end() - 3, segments.end());
    EXPECT_EQ(tail, (Segments{{"系统：聊天室掌门人以一招'佛山无影脚',将", kSystemColour},
                              {"你", kNameColour},
                              {"踢出门外\r\n", kSystemColour}}));
    EXPECT_TRUE(state.expelled);
    EXPECT_EQ(ShownAsReceived(), (std::vector<std::string>{"红", "红", "蓝"}));
}

TEST_F(ChatDisplayTest, ServerClosingFlagFollowsNotices) {
    // "-3" sets serverClosing and "-5" clears it; neither shows any text.
    room.RecordReceived(Notice("-3", FullName("系统")));
    EXPECT_TRUE(state.serverClosing);
    room.RecordReceived(Notice("-5", FullName("系统")));
    EXPECT_FALSE(state.serverClosing);
    EXPECT_EQ(Shown(), "");
}

TEST_F(ChatDisplayTest, NothingShowsBeforeTheOwnEnterRecordReturns) {
    // While unconfirmed, chat, notices and system text are all dropped, not held back, since only
    // the echo appears afterwards.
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
    // Only an enter notice whose text equals our loginTime confirms the enter.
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
    // 9999 two-byte characters plus "ab" make 10001 characters; adding 4999 "c" brings the count
    // to 15000.
    std::string wide;
    for (int i = 0; i < 9999; ++i)
        wide += Gbk("中");
    display.AppendSystem(wide + "ab");
    display.AppendSystem(std::string(4999, 'c'));
    EXPECT_EQ(display.CharacterCount(), 15000u);
    display.AppendSystem("d"); // exactly 15000 before: nothing goes
    EXPECT_EQ(trimmed, 0u);
    EXPECT_EQ(display.CharacterCount(), 15001u);

    // Trimming removes all 9999 wide characters and "a", leaving "b", 4999 "c", "d" and "z", which
    // is 5002.
    display.AppendSystem("z"); // 15001 before: the oldest 10000 characters go
    EXPECT_EQ(trimmed, 10000u);
    EXPECT_EQ(display.CharacterCount(), 5002u);
    EXPECT_EQ(display.PlainText(), "b" + std::string(4999, 'c') + "dz");
}

} // namespace
} // namespace kestrel::test
