/*
 * Tests ChatComposer, which holds the input line, action, whisper flag, colour and a short target
 * list. Send turns these into one chat record on the fake link unless a rule refuses it. A refusal
 * shows a message or nothing and keeps the input. A successful send empties the input and feeds
 * the history and completion list. At most four sends fit between RateWindowTick calls, so most
 * loops tick before each send. ResetSession returns targets, colour and action to their defaults.
 */
#include "tests/support/bytes.h"
#include "tests/support/room_fixture.h"

#include <algorithm>

namespace kestrel::test {
namespace {

using ChatComposerTest = RoomTest;

// Turns GBK entries into UTF-8 so they can be compared with literals in the source.
std::vector<std::string> Utf8List(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& entry : list)
        out.push_back(Utf8(entry));
    return out;
}

TEST_F(ChatComposerTest, ChatRecordMatchesHandWrittenBytes) {
    ChatComposer& composer = room.composer();
    composer.SetAction(2);
    composer.SetWhisper(true);
    ASSERT_TRUE(composer.ChooseColour({255, 0, 1}));
    composer.SetInput("hi");
    ASSERT_TRUE(composer.Send());
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.commands[0], '\0');
    // Unlike administration records, the 30-byte header area is all stars and the sender travels
    // as the "0302001me" field. The default addressee is written as literal bytes behind their own
    // count byte.
    const std::string expected = Hex("1E") + std::string(30, '*') + Short("2") +
                                 Hex("00 00 00 00") + Short("hi") + Short("TRUE") +
                                 Short("0302001me") + Hex("06 CB F9 D3 D0 C8 CB") +
                                 Short("255,0,1") + Hex("00 00");
    EXPECT_EQ(link.Wire(0), expected);
    EXPECT_EQ(composer.Input(), "");
}

TEST_F(ChatComposerTest, NoActionSendsAnEmptyType) {
    // kNoAction sends an empty type field rather than a number.
    room.composer().SetAction(ChatComposer::kNoAction);
    room.composer().SetInput("hi");
    ASSERT_TRUE(room.composer().Send());
    EXPECT_EQ(link.sent.at(0).type, "");
}

TEST_F(ChatComposerTest, RateWindowAllowsFourSendsPerTick) {
    ChatComposer& composer = room.composer();
    for (int i = 0; i < 4; ++i) {
        composer.SetInput("line" + std::to_string(i));
        EXPECT_TRUE(composer.Send()) << i;
    }
    composer.SetInput("fifth");
    // The fifth send inside one window is refused with a message. The input stays and the history
    // still holds four lines; after a tick the same input goes out.
    EXPECT_FALSE(composer.Send());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"发言速度过快。"});
    EXPECT_EQ(composer.Input(), "fifth");
    EXPECT_EQ(composer.History().size(), 4u);

    room.RateWindowTick();
    EXPECT_TRUE(composer.Send());
    EXPECT_EQ(link.sent.size(), 5u);
}

TEST_F(ChatComposerTest, RefusalsKeepTheInput) {
    std::string chinese550;
    // 275 two-byte characters make 550 bytes, which is allowed; one more byte is refused.
    for (int i = 0; i < 275; ++i)
        chinese550 += Gbk("中");
    struct Case {
        std::string input;
        int level;
        std::string message; // empty: no message
        bool sent;
        std::string text; // what goes out
    } cases[] = {
        {chinese550, 0, "", true, chinese550},
        {chinese550 + "a", 0, "字数太多", false, ""},
        {"$cmd", 79, "", true, "cmd"},
        {"$cmd", 80, "", true, "$cmd"},
        {"$", 0, "", false, ""}, // nothing left to send, silently
        {"two\nlines\n", 30, "", true, "two\nlines"},
        {"line\r\n\n", 30, "", true, "line"},
        {"\n\n", 30, "", false, ""},
        {"", 0, "", false, ""},
    };
    for (const auto& c : cases) {
        state.ownLevel = c.level;
        link.sent.clear();
        prompt.messages.clear();
        // Ticking before each case keeps the rate limit out of these results.
        room.RateWindowTick();
        room.composer().SetInput(c.input);
        EXPECT_EQ(room.composer().Send(), c.sent) << c.input.size();
        EXPECT_EQ(prompt.messages, c.message.empty() ? std::vector<std::string>()
                                                     : std::vector<std::string>{c.message});
        if (c.sent) {
            ASSERT_EQ(link.sent.size(), 1u);
            EXPECT_EQ(link.sent[0].text, c.text);
        } else {
            EXPECT_TRUE(link.sent.empty());
            EXPECT_EQ(room.composer().Input(), c.input);
        }
    }
}

TEST_F(ChatComposerTest, RefusesToAddressOneself) {
    room.composer().PickTarget("bob");
    // The own name is never picked from the roster, but a listed entry can become it.
    state.ownFullName = MakeFullName(3, 2, "bob", Gbk("(主持)"));
    room.composer().SetInput("hi");
    EXPECT_FALSE(room.composer().Send());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"不许对自己发言"});
    EXPECT_EQ(room.composer().Input(), "hi");
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(ChatComposerTest, KeepsTheLineWhenTheAddresseeLeft) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    // RowClicked(1) picks "bob". His "-2" notice drops him from the list and leaves no selection,
    // so the send is refused with a message.
    room.RowClicked(1);
    EXPECT_EQ(room.composer().CurrentTarget(), "bob");
    room.RecordReceived(Notice("-2", MakeFullName(4, 1, "bob", "")));
    EXPECT_EQ(room.composer().SelectedTarget(), ChatComposer::kNoTarget);

    room.composer().SetInput("still there?");
    EXPECT_FALSE(room.composer().Send());
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"请选择发言对象"});
    EXPECT_EQ(room.composer().Input(), "still there?");

    // TargetChosen empties the input, hence the second SetInput.
    room.composer().TargetChosen(0);
    room.composer().SetInput("still there?");
    EXPECT_TRUE(room.composer().Send());
    EXPECT_EQ(Utf8(link.sent.at(0).to), "所有人");
}

TEST_F(ChatComposerTest, TargetListKeepsFiveMostRecentPicks) {
    ChatComposer& composer = room.composer();
    // The list shows newest first and starts with only "所有人", so after four picks it holds five
    // entries.
    for (const char* name : {"u1", "u2", "u3", "u4"})
        composer.PickTarget(name);
    EXPECT_EQ(Utf8List(composer.Targets()),
              (std::vector<std::string>{"u4", "u3", "u2", "u1", "所有人"}));
    // The "(主持)" suffix is stripped before the entry is stored.
    composer.PickTarget(Gbk("u5(主持)")); // the sixth pick pushes "所有人" out
    EXPECT_EQ(Utf8List(composer.Targets()),
              (std::vector<std::string>{"u5", "u4", "u3", "u2", "u1"}));
    EXPECT_EQ(composer.SelectedTarget(), 0);

    composer.PickTarget("U3"); // found ignoring case: moves to the top, spelled as picked
    EXPECT_EQ(composer.Targets(), (std::vector<std::string>{"U3", "u5", "u4", "u2", "u1"}));
    // " u " is trimmed to "u" and replaces "U3", the first entry in list order that it prefixes
    // ignoring case.
    composer.PickTarget(" u "); // a prefix of an entry replaces that entry
    EXPECT_EQ(composer.Targets(), (std::vector<std::string>{"u", "u5", "u4", "u2", "u1"}));
    composer.PickTarget("me");             // the own name is never a target
    composer.PickTarget(Gbk(" me(主持)")); // nor after its suffix and blanks are gone
    EXPECT_EQ(composer.Targets().front(), "u");

    // ResetSession leaves only the everyone entry, and selects it.
    room.ResetSession();
    EXPECT_EQ(Utf8List(composer.Targets()), std::vector<std::string>{"所有人"});
    EXPECT_EQ(composer.SelectedTarget(), 0);
}

TEST_F(ChatComposerTest, CaseIsIgnoredOnlyForSingleByteCharacters) {
    // 0xB0 0x41 and 0xB0 0x61 are different two-byte characters whose second bytes look like
    // "A" and "a".
    room.composer().PickTarget(Hex("B0 41"));
    // Case folding applies only to single-byte characters, so the second bytes 0x41 and 0x61 stay
    // distinct: two picks plus everyone make three entries.
    room.composer().PickTarget(Hex("B0 61"));
    EXPECT_EQ(room.composer().Targets().size(), 3u);
}

TEST_F(ChatComposerTest, TargetChosenEmptiesTheInput) {
    room.composer().PickTarget("bob");
    room.composer().SetInput("draft");
    // The list is "bob", "所有人", so index 1 is everyone.
    room.composer().TargetChosen(1);
    EXPECT_EQ(Utf8(room.composer().CurrentTarget()), "所有人");
    EXPECT_EQ(room.composer().Input(), "");
}

TEST_F(ChatComposerTest, EnterAndLeaveKeepTheChosenAddressee) {
    LoadUsers({{"me", 3, 0}, {"bobby", 4, 0}, {"bob", 5, 0}});
    // Row 2 is "bob" and row 1 is "bobby", giving the list bobby, bob, everyone; index 1 then
    // chooses "bob".
    room.RowClicked(2);
    room.RowClicked(1);
    room.composer().TargetChosen(1); // "bob", listed after "bobby"
    room.RecordReceived(Notice("-1", MakeFullName(6, 1, "carol", "")));
    EXPECT_EQ(room.composer().CurrentTarget(), "bob");
    // Removing "bobby" shifts positions, yet the choice follows the name "bob" instead of index 1.
    room.RecordReceived(Notice("-7", MakeFullName(4, 1, "bobby", "")));
    EXPECT_EQ(room.composer().Targets(), (std::vector<std::string>{"bob", Gbk("所有人")}));
    EXPECT_EQ(room.composer().CurrentTarget(), "bob");
}

TEST_F(ChatComposerTest, HistoryAndCompletionList) {
    ChatComposer& composer = room.composer();
    for (const char* text : {"hello", "ab", "hello", "abcdef"}) {
        room.RateWindowTick();
        composer.SetInput(text);
        ASSERT_TRUE(composer.Send());
    }
    // History keeps duplicates in send order; completions are unique and sorted.
    EXPECT_EQ(composer.History(), (std::deque<std::string>{"hello", "ab", "hello", "abcdef"}));
    EXPECT_EQ(composer.Completions(), (std::vector<std::string>{"abcdef", "hello"}));

    // The first PreviousText starts at the newest entry, and both ends wrap around.
    composer.PreviousText();
    EXPECT_EQ(composer.Input(), "abcdef");
    composer.PreviousText();
    EXPECT_EQ(composer.Input(), "hello");
    composer.NextText();
    composer.NextText(); // past the newest wraps to the oldest
    EXPECT_EQ(composer.Input(), "hello");
    composer.PreviousText(); // before the oldest wraps to the newest
    EXPECT_EQ(composer.Input(), "abcdef");
}

TEST_F(ChatComposerTest, HistoryAndCompletionAreBounded) {
    ChatComposer& composer = room.composer();
    for (int i = 0; i < 60; ++i) {
        room.RateWindowTick();
        composer.SetInput("text" + std::to_string(100 + i));
        ASSERT_TRUE(composer.Send());
    }
    room.RateWindowTick();
    composer.SetInput(std::string(129, 'x')); // too long to offer
    ASSERT_TRUE(composer.Send());
    // The last 20 sends are text141 to text159 plus the 129-byte text.
    EXPECT_EQ(composer.History().size(), 20u);
    EXPECT_EQ(composer.History().front(), "text141");
    // Of 60 distinct texts, only the 51 largest, text109 to text159, remain; the 129-byte text is
    // never added.
    ASSERT_EQ(composer.Completions().size(), 51u);
    EXPECT_EQ(composer.Completions().front(), "text109"); // the smallest ones went first
    EXPECT_EQ(composer.Completions().back(), "text159");
    EXPECT_TRUE(std::is_sorted(composer.Completions().begin(), composer.Completions().end()));
}

TEST_F(ChatComposerTest, CompletionListSortsTwoByteCharactersAfterAscii) {
    ChatComposer& composer = room.composer();
    const std::string wide = "a" + Gbk("中"); // 61 D6 D0
    for (const std::string& text : {wide, std::string("abc"), std::string("ABC")}) {
        room.RateWindowTick();
        composer.SetInput(text);
        ASSERT_TRUE(composer.Send());
    }
    // Sorting is by byte: 'A' (0x41) < 'a' (0x61), and 0xD6 > 'b', so the two-byte character sorts
    // last.
    EXPECT_EQ(composer.Completions(), (std::vector<std::string>{"ABC", "abc", wide}));
    composer.SetInput("a");
    composer.CompleteWord('a');
    // "ABC" does not start with "a" byte for byte, so the first match is "abc".
    EXPECT_EQ(composer.Input(), "abc"); // the first match in list order
}

TEST_F(ChatComposerTest, WordCompletionSelectsTheAddedPart) {
    ChatComposer& composer = room.composer();
    const std::string sixBytes = Gbk("你好吗");
    for (const std::string& text : {sixBytes, std::string("go home"), std::string("zz")}) {
        room.RateWindowTick();
        composer.SetInput(text);
        ASSERT_TRUE(composer.Send());
    }
    // The word is the text after the last blank that follows other text. The completion appends
    // the rest of a matching entry and selects the appended part, so the selection runs from the
    // old length to the new end.
    struct Case {
        std::string typed;
        std::string completed;
        std::size_t selectionStart;
    } cases[] = {
        {sixBytes.substr(0, 2), sixBytes, 2},
        {"say go", "say go home", 6},
        {" go", " go", 3},   // a blank only at the start: the whole text " go" is the word
        {"z", "z", 1},       // "zz" is too short to be offered
        {"say ", "say ", 4}, // empty word
    };
    for (const auto& c : cases) {
        composer.SetInput(c.typed);
        composer.CompleteWord(c.typed.back());
        EXPECT_EQ(composer.Input(), c.completed) << c.typed;
        EXPECT_EQ(composer.SelectionStart(), c.selectionStart) << c.typed;
        EXPECT_EQ(composer.SelectionEnd(), c.completed.size()) << c.typed;
    }
    composer.SetInput("go");
    // A backspace key does not complete.
    composer.CompleteWord('\b');
    EXPECT_EQ(composer.Input(), "go");
}

TEST_F(ChatComposerTest, WhiteIsRefusedAsTextColour) {
    // Only exact white is refused: the colour stays at the default, and 255,255,254 is accepted.
    EXPECT_FALSE(room.composer().ChooseColour({255, 255, 255}));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"不能把字体设为白色！"});
    EXPECT_EQ(room.composer().Colour(), kDefaultTextColour);
    EXPECT_TRUE(room.composer().ChooseColour({255, 255, 254}));
    room.ResetSession();
    EXPECT_EQ(room.composer().Colour(), kDefaultTextColour);
    EXPECT_EQ(room.composer().Action(), 0);
}

} // namespace
} // namespace kestrel::test
