// The main window joined to the room logic: what users see of received records and what their
// clicks and keys send.
#include "engine/chat/actions.h"
#include "engine/core/session.h"
#include "engine/core/session_hooks.h"
#include "gui/chat/chat_view.h"
#include "gui/chat/roster_widget.h"
#include "gui/core/ui_language.h"
#include "gui/room/main_window.h"
#include "gui/room/room_view.h"
#include "gui/whiteboard/board_text_widget.h"
#include "gui/whiteboard/whiteboard_window.h"
#include "gui/widgets/picture_button.h"
#include "net/gbk_qt.h"
#include "platform/engine_clock.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/room_fixture.h"
#include "tests/support/session_fakes.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

namespace kestrel {
namespace {

using namespace layout;

class RoomViewTest : public test::RoomTest {
protected:
    void SetUp() override {
        // The login name is set before the view is built; the title test expects it in the window
        // title.
        state.loginName = Gbk("小明");
        room.ResetSession();
        // The view is given the window, the room, the session and the shared state.
        view = std::make_unique<RoomView>(window, room, session, state);
        window.show();
    }

    QPlainTextEdit* input() const { return window.chatInput(); }
    RosterWidget* roster() const { return window.roster(); }
    // The rectangle is in viewport coordinates, which the mouse events sent to the viewport need.
    QPoint RowCentre(int row) const {
        return roster()->visualItemRect(roster()->item(row)).center();
    }

    // The pointer resting over `at` in the roster.
    void HoverRoster(const QPoint& at) {
        // A move with no buttons pressed counts only as hovering; the global position is mapped
        // from the viewport point.
        QMouseEvent event(QEvent::MouseMove, at, roster()->viewport()->mapToGlobal(at),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(roster()->viewport(), &event);
    }

    void Type(const QString& text) { QTest::keyClicks(input(), text); }
    // Text committed by an input method, as Chinese is typed.
    void Commit(const QString& text) {
        // A commit string bypasses key events, the way an input method finishes a Chinese word.
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(input(), &event);
    }

    // The captions of the menu a right-click on `row` opens; empty when none opens.
    QStringList RightClickMenu(int row, const QString& choose = {}) {
        QStringList captions;
        // When a menu opens, this queued check runs while the menu is showing. It reads the
        // captions, triggers the action matching choose, and closes the menu so the click can
        // return. When no menu opens, the processEvents call below runs it and it finds no popup.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                // Separators are recorded as "-" so the expected lists can show where they fall.
                captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == choose)
                    chosen = action;
            }
            if (chosen)
                chosen->trigger();
            menu->close();
        });
        QTest::mouseClick(roster()->viewport(), Qt::RightButton, {}, RowCentre(row));
        QCoreApplication::processEvents(); // lets the check run when no menu opened
        return captions;
    }

    // Members are initialized in declaration order: folder comes before the window, which takes
    // folder.root(), and the clock and both hook objects come before the session that is given
    // them.
    testing::DataFolder folder;
    MainWindow window{folder.root()};
    SystemClock clock;
    SubsystemHooks subsystems;
    SessionHooks sessionHooks;
    Session session{state, prompt, room, subsystems, sessionHooks, clock};
    std::unique_ptr<RoomView> view;
};

TEST_F(RoomViewTest, ChatLinesAreShownInTheirColoursAndNeverAsMarkup) {
    CMsg line = Chat("alice", "所有人", "<b>hi</b> & <img src=x>");
    // Colours are "r,g,b" text; this red is expected only on the message words, not on the name or
    // the joining text.
    line.clr = "255,0,0";
    room.RecordReceived(line);

    QTextDocument* document = window.chatView()->document();
    const QString shown = document->toPlainText();
    ASSERT_TRUE(shown.contains(QStringLiteral("alice与所有人说：<b>hi</b> & <img src=x>")))
        << shown.toStdString();
    // QTextCursor::charFormat gives the format of the character before the cursor, so position
    // index+1 reads the part's first character; for "alice" at 0, position 1 reads the 'a'.
    const auto colourAt = [&](const QString& part) {
        QTextCursor cursor(document);
        cursor.setPosition(static_cast<int>(shown.indexOf(part)) + 1);
        return cursor.charFormat().foreground().color();
    };
    // The name is blue, the joining word black, and the message in its own red.
    EXPECT_EQ(colourAt(QStringLiteral("alice")), QColor(0, 0, 255));
    EXPECT_EQ(colourAt(QStringLiteral("说")), QColor(0, 0, 0));
    EXPECT_EQ(colourAt(QStringLiteral("<b>")), QColor(255, 0, 0));
}

TEST_F(RoomViewTest, SystemLineAndChatLineStandOnLinesOfTheirOwn) {
    // A '1' command is shown as a system line; each record must then start its own block, which
    // findBlockByNumber checks.
    room.RecordReceived(Command('1', "bob", "刷屏"));
    room.RecordReceived(Chat("alice", "所有人", "hi"));
    QTextDocument* document = window.chatView()->document();
    EXPECT_EQ(document->findBlockByNumber(0).text(),
              QStringLiteral("系统消息: bob被管理员请出此房间.原因是:刷屏"));
    EXPECT_EQ(document->findBlockByNumber(1).text(), QStringLiteral("alice与所有人说：hi"));
}

// In English the program's own notices are shown translated; names and what users typed are
// shown as received, even when they are the very words of a notice.
TEST_F(RoomViewTest, InEnglishTheProgramsNoticesAreTranslatedAndReceivedWordsAreNot) {
    const UiTranslation english(true);
    ASSERT_TRUE(english.loaded());
    room.RecordReceived(Notice("-1", FullName("红")));
    room.RecordReceived(Chat("alice", "所有人", "风尘仆仆地推门而入"));
    room.RecordReceived(Command('1', "bob", "刷屏"));
    room.RecordReceived(Notice("-2", FullName("红")));

    const QStringList lines = window.chatView()->toPlainText().split(u'\n');
    // Four records make five lines: each record ends with a newline, which leaves an empty last
    // piece after split.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("红 pushes open the door, dusty from the road"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("alice"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("风尘仆仆地推门而入"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral(
                            "System message: bob was asked to leave this room by an administrator. "
                            "Reason: 刷屏"));
    EXPECT_EQ(lines[3],
              QStringLiteral("红 quietly leaves; the lonely figure walking away looks remarkably "
                             "carefree"));
    EXPECT_EQ(lines[4], QString());
}

// A canned action's phrase is translated as a whole, in English word order, around the
// names and words as received.
TEST_F(RoomViewTest, InEnglishActionPhrasesReadInEnglishOrder) {
    const UiTranslation english(true);
    ASSERT_TRUE(english.loaded());
    struct Case {
        const char* action;
        const char* to;
        const char* shown;
    };
    // Each case has an action code, an addressee and the expected English. Code "22" to 所有人 shows
    // "Everybody", while bob and the words 你好 stay as received.
    const Case cases[] = {
        {"0", "bob", "alice says to bob: 你好"},
        {"2", "bob", "alice kisses bob's cheek: 你好"},
        {"22", "所有人", "alice waves to Everybody: 你好"},
        {"23", "bob", "alice shrugs: 你好"},
    };
    for (const Case& c : cases) {
        // The view is cleared for each case, so the trimmed text holds only that case's line.
        window.chatView()->clear();
        room.RecordReceived(Chat("alice", c.to, "你好", "FALSE", c.action));
        EXPECT_EQ(window.chatView()->toPlainText().trimmed(), QString::fromUtf8(c.shown))
            << "action " << c.action;
    }
}

// Every phrase has an English form that keeps the addressee's place: one ASCII comma where the
// original has one, none where it has none.
TEST(ActionPhraseTranslationTest, EveryPhraseKeepsItsAddresseesPlace) {
    const UiTranslation english(true);
    ASSERT_TRUE(english.loaded());
    for (int action = 0; action < kActionCount; ++action) {
        const QString source = FromGbk(ActionTemplate(action));
        const QByteArray utf8 = source.toUtf8();
        // The GBK template is decoded and passed as UTF-8 source text under the ActionPhrase
        // context; an untranslated phrase would come back equal to source and fail the first
        // check.
        const QString translated = QCoreApplication::translate("ActionPhrase", utf8.constData());
        EXPECT_NE(translated, source) << "action " << action;
        EXPECT_EQ(translated.count(u','), source.count(u',')) << translated.toStdString();
    }
}

TEST_F(RoomViewTest, DisplayKeepsWhatTheEngineKeepsAfterTrimming) {
    // Forty lines of more than 600 characters each exceed the total checked below, so the engine
    // must have trimmed; the widget must then match the engine's plain text once CRLF is turned
    // into LF.
    const std::string longText(600, 'x');
    for (int i = 0; i < 40; ++i) {
        room.RecordReceived(Chat("alice", "所有人", std::to_string(i) + longText));
        room.RateWindowTick();
    }
    ASSERT_LT(room.display().CharacterCount(), 40u * 600u);
    QString expected = FromGbk(room.display().PlainText());
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(window.chatView()->toPlainText(), expected);
}

TEST_F(RoomViewTest, RosterRowsShowNamesAsTextAndIconsOnlyForKnownImages) {
    // Tuples are a name, then a picture number, then a level; 99 is a picture number with no known
    // image.
    LoadUsers({{"me", 3, 0}, {"<i>bob</i>", 4, 0}, {"ghost", 99, 0}});
    ASSERT_EQ(roster()->count(), 3);
    EXPECT_EQ(roster()->item(1)->text(), QStringLiteral("<i>bob</i>"));

    roster()->setCurrentRow(0);
    const QImage picture = roster()->viewport()->grab().toImage();
    // The icon square is taken at offset (3,2) from the cell's corner; one colour across the whole
    // square means no icon was painted there.
    const auto iconCellUniform = [&](int row) {
        const QRect cell = roster()->visualItemRect(roster()->item(row));
        const QRect icon(cell.left() + 3, cell.top() + 2, RosterDelegate::kIconSize,
                         RosterDelegate::kIconSize);
        const QRgb first = picture.pixel(icon.topLeft());
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x)
                if (picture.pixel(x, y) != first)
                    return false;
        return true;
    };
    EXPECT_FALSE(iconCellUniform(1));
    EXPECT_TRUE(iconCellUniform(2));
    const QRect selected = roster()->visualItemRect(roster()->item(0));
    // A pixel just inside the bottom-right of the selected row must show the palette's highlight.
    EXPECT_EQ(QColor(picture.pixel(selected.right() - 2, selected.bottom() - 1)),
              roster()->palette().color(QPalette::Highlight));
}

// The level suffixes the server puts on names read in the interface's language; the names, a
// suffix-like ending that is no level, and what the roster holds for the wire stay as received.
TEST_F(RoomViewTest, RosterShowsLevelSuffixesInTheInterfacesLanguage) {
    // The third tuple field is the level; dave's "(abcd)" and the bare "管理" look like suffixes but
    // must stay as received.
    const std::vector<std::tuple<std::string, int, int>> users = {
        {"me", 3, 0},           {"alice(管理)", 4, 85}, {"bob(主持)", 4, 40},
        {"root(系统)", 4, 100}, {"dave(abcd)", 4, 0},   {"管理", 4, 0}};
    LoadUsers(users);
    const QStringList chinese = {QStringLiteral("me"),         QStringLiteral("alice(管理)"),
                                 QStringLiteral("bob(主持)"),  QStringLiteral("root(系统)"),
                                 QStringLiteral("dave(abcd)"), QStringLiteral("管理")};
    const auto shown = [this] {
        QStringList rows;
        for (int row = 0; row < roster()->count(); ++row)
            rows << roster()->item(row)->text();
        return rows;
    };
    EXPECT_EQ(shown(), chinese);

    const UiTranslation english(true);
    ASSERT_TRUE(english.loaded());
    // Any change redraws the rows, so this record after loading English makes them show the
    // translated suffixes.
    room.RecordReceived(Command('4', "bob", "主持", "40")); // any change redraws the rows
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("me"), QStringLiteral("alice(Manager)"),
                                    QStringLiteral("bob(Host)"), QStringLiteral("root(System)"),
                                    QStringLiteral("dave(abcd)"), QStringLiteral("管理")}));
    // The roster model still holds the original GBK name for the wire.
    EXPECT_EQ(room.roster().Rows().at(1).text, Gbk("alice(管理)"));
}

TEST_F(RoomViewTest, HoverTipShowsUserDetailsAsPlainText) {
    CMsg list;
    list.type = "-4";
    // The fields are tab-separated: name, two numbers, gender, company, title, age and mail; the
    // tip below shows them in its own order.
    list.userList = {Gbk("me\t3\t0\t男\tco\tdev\t30\tm@x"),
                     Gbk("<b>ann</b>\t2\t0\t女\t<i>works</i>\tboss\t41\tann@x")};
    room.RecordReceived(list);

    HoverRoster(RowCentre(1));
    QLabel* tip = roster()->tip();
    ASSERT_TRUE(tip->isVisible());
    // Plain text format makes the markup in the name and company show literally.
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    EXPECT_EQ(tip->text(), QStringLiteral("名称: <b>ann</b>\n性别: 女\n年龄: 41\n职务: boss\n"
                                          "单位: <i>works</i>\n信箱: ann@x"));

    // A Leave event must hide the tip.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(roster(), &leave);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(RoomViewTest, HoverTipGivesWayToTheMenuAndToOtherWindows) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    // Level 30 is the lowest level that opens a menu in the menu test.
    state.ownLevel = 30;
    QLabel* tip = roster()->tip();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    HoverRoster(RowCentre(1));
    ASSERT_TRUE(tip->isVisible());
    bool tipWithMenu = true;
    // This runs while the menu is open: it records whether the tip was still shown, then closes
    // the menu so the click returns.
    QTimer::singleShot(0, [&] {
        tipWithMenu = tip->isVisible();
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    });
    QTest::mouseClick(roster()->viewport(), Qt::RightButton, {}, RowCentre(1));
    EXPECT_FALSE(tipWithMenu);

    // A message box in front: the pointer may leave without the roster hearing of it.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    HoverRoster(RowCentre(0));
    ASSERT_TRUE(tip->isVisible());
    // Another window taking focus must hide the tip even though no Leave event reaches the roster.
    QWidget box;
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(RoomViewTest, LeftClickMakesTheUserTheAddressee) {
    LoadUsers({{"me", 3, 0}, {"bob(主持)", 4, 40}});
    QTest::mouseClick(roster()->viewport(), Qt::LeftButton, {}, RowCentre(1));
    // The addressee is the bare name without the "(主持)" suffix, and the list holds two entries.
    EXPECT_EQ(window.targetList()->currentText(), QStringLiteral("bob"));
    EXPECT_EQ(window.targetList()->count(), 2);

    Type(QStringLiteral("hi"));
    window.button(kSendButton)->click();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].to, "bob");
}

TEST_F(RoomViewTest, RightClickMenuFollowsTheOwnLevel) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    const QString separator = QStringLiteral("-");
    // Below 30 no menu opens, 30 gives kick and warn, and 100 adds the host, room and
    // administrator entries between separators.
    const struct {
        int level;
        QStringList menu;
    } cases[] = {
        {29, {}},
        {30, {QStringLiteral("踢出会话房间"), QStringLiteral("警告")}},
        {100,
         {QStringLiteral("踢出会话房间"), QStringLiteral("警告"), separator,
          QStringLiteral("设为主持"), QStringLiteral("房间设置"), separator,
          QStringLiteral("设为房间管理员"), QStringLiteral("解除房间管理权")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        state.ownLevel = c.level;
        // Row 0 is made current first, so a selection moved by the right-click can be seen.
        roster()->setCurrentRow(0);
        EXPECT_EQ(RightClickMenu(1), c.menu);
        // The row is selected only when a menu opened.
        EXPECT_EQ(roster()->currentRow(), c.menu.isEmpty() ? 0 : 1);
    }
}

TEST_F(RoomViewTest, MenuEntryRunsTheAdministrationCommand) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    state.ownLevel = 30;
    // The prompt's answer is queued before the menu action asks for it.
    prompt.texts.push_back(Gbk("stop it"));
    RightClickMenu(1, QStringLiteral("警告"));
    ASSERT_EQ(prompt.captions, std::vector<std::string>{"请输入警告内容"});
    // Command '2' goes out with the target user in from and the warning text in to.
    ASSERT_EQ(link.commands, std::vector<char>{'2'});
    EXPECT_EQ(link.sent[0].from, "bob");
    EXPECT_EQ(link.sent[0].to, "stop it");
}

TEST_F(RoomViewTest, EnterSendsBelowHostLevelAndCtrlEnterAlways) {
    // Below level 30 Enter alone sends; at 30 and above only Ctrl+Enter sends, while plain Enter
    // inserts a new line.
    const struct {
        int level;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    } cases[] = {
        {0, Qt::NoModifier, true},    {29, Qt::ControlModifier, true},
        {30, Qt::NoModifier, false},  {30, Qt::ControlModifier, true},
        {100, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " ctrl " << (c.modifiers != 0));
        state.ownLevel = c.level;
        room.RateWindowTick();
        link.sent.clear();
        // The box and the sent list are emptied so each case is judged on its own line only.
        input()->clear();
        Type(QStringLiteral("line"));
        QTest::keyClick(input(), Qt::Key_Return, c.modifiers);
        if (c.sends) {
            ASSERT_EQ(link.sent.size(), 1u);
            EXPECT_EQ(link.sent[0].text, "line");
            EXPECT_EQ(input()->toPlainText(), QString());
        } else {
            EXPECT_TRUE(link.sent.empty());
            EXPECT_EQ(input()->toPlainText(), QStringLiteral("line\n"));
        }
    }
}

// Where Enter starts a new line the empty box says how to send, and follows the own level as
// the server changes it; a host's line ending in Enter goes out without the blank line after it.
TEST_F(RoomViewTest, HostsSeeHowToSendAndTheirTrailingNewLineIsNotSent) {
    LoadUsers({{"me", 3, 0}, {"bob", 4, 0}});
    EXPECT_EQ(input()->placeholderText(), QString());
    // A '4' command for "me" sets the own level to 30, and the placeholder text must follow.
    room.RecordReceived(Command('4', "me", "主持", "30"));
    ASSERT_EQ(state.ownLevel, 30);
    EXPECT_TRUE(input()->placeholderText().contains(QStringLiteral("Ctrl+Enter")))
        << input()->placeholderText().toStdString();

    Type(QStringLiteral("line"));
    QTest::keyClick(input(), Qt::Key_Return);
    // Enter added a newline first; Ctrl+Enter sends, and the sent text must not carry that
    // trailing newline.
    QTest::keyClick(input(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].text, "line");

    // Dropping back to level 0 must clear the placeholder again.
    room.RecordReceived(Command('4', "me", "", "0"));
    EXPECT_EQ(input()->placeholderText(), QString());
}

TEST_F(RoomViewTest, SendButtonSendsTheTypedChineseAsGbkWithTheChosenOptions) {
    window.actionList()->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the test emits it the way a user's choice would.
    emit window.actionList()->activated(3);
    // Whisper on appears as sec "TRUE" in the sent record.
    window.checkBox(kWhisperBox)->click();
    Commit(QStringLiteral("你好"));
    window.button(kSendButton)->click();

    ASSERT_EQ(link.sent.size(), 1u);
    const CMsg& sent = link.sent[0];
    EXPECT_EQ(sent.text, Gbk("你好"));
    EXPECT_EQ(sent.type, "3");
    EXPECT_EQ(sent.sec, "TRUE");
    EXPECT_EQ(sent.to, Gbk("所有人"));
    // With no colour chosen, the default colour is sent as "r,g,b".
    EXPECT_EQ(sent.clr, "0,136,255");
    EXPECT_TRUE(input()->toPlainText().isEmpty());
    EXPECT_EQ(window.actionList()->count(), 33);
}

TEST_F(RoomViewTest, TypingCompletesFromEarlierLinesWithTheSuggestionSelected) {
    Type(QStringLiteral("hello world"));
    window.button(kSendButton)->click();
    ASSERT_EQ(link.sent.size(), 1u);

    // "he" matches the earlier sent line; the rest is inserted selected, so the next key replaces
    // it.
    Type(QStringLiteral("he"));
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("hello world"));
    EXPECT_EQ(input()->textCursor().selectedText(), QStringLiteral("llo world"));
    // Typing over the selection drops the suggestion, leaving only what was typed.
    Type(QStringLiteral("x"));
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("hex"));

    // Typing inside the text never appends a suggestion at its end.
    input()->setPlainText(QStringLiteral("a b"));
    QTextCursor cursor = input()->textCursor();
    cursor.setPosition(1);
    input()->setTextCursor(cursor);
    // The cursor is not at the end of the text, so no completion may be added.
    Type(QStringLiteral(" h"));
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("a h b"));
}

TEST_F(RoomViewTest, HistoryMenuRecallsSentLines) {
    for (const QString& line : {QStringLiteral("first"), QStringLiteral("second")}) {
        Type(line);
        window.button(kSendButton)->click();
    }
    // Each request steps one line further back from the newest sent line; the next request steps
    // forward again.
    emit window.previousTextRequested();
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("second"));
    emit window.previousTextRequested();
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("first"));
    emit window.nextTextRequested();
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("second"));
}

TEST_F(RoomViewTest, ColourDialogRefusesWhite) {
    const auto pick = [&](const QColor& colour) {
        // The dialog is modal and opens inside the click, so choosing the colour is queued to run
        // while it is open.
        QTimer::singleShot(0, [colour] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(colour);
            dialog->accept();
        });
        window.button(kColourButton)->click();
    };
    pick(Qt::white);
    // White is refused with a message, and the composer keeps its default colour.
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"不能把字体设为白色！"});
    EXPECT_EQ(room.composer().Colour(), kDefaultTextColour);
    pick(QColor(200, 10, 20));
    EXPECT_EQ(room.composer().Colour(), (Rgb{200, 10, 20}));
}

TEST_F(RoomViewTest, TitleAndProfileButtonBeforeLogin) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrel 视频会话-小明"));

    // Before login, the profile button only shows a refusal.
    window.button(kProfileButton)->click();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"你还无权修改个人资料!"});
}

// The main window's whiteboard buttons, with a loopback peer on the room's whiteboard port.
class RoomViewBoardTest : public RoomViewTest {
protected:
    void SetUp() override {
        // The peer must be listening before its port is known, because the offset below is
        // computed from that port.
        ASSERT_TRUE(peer.Listen());
        state.roomIndex = 3;
        state.serverAddress = "127.0.0.1";
        // The offset is chosen so that room 3's whiteboard channel lands on the peer's port.
        state.portOffset = test::OffsetFor(Channel::Whiteboard, 3, peer.port());
        room.whiteboard().SetDataRoot(folder.root());
        // The base SetUp runs last, so the view is built with the whiteboard state already in
        // place.
        RoomViewTest::SetUp();
    }
    void OpenBoard() { window.button(kBoardOpenButton)->click(); }

    test::FakeServer<CBaibanMsg> peer;
};

TEST_F(RoomViewBoardTest, OpenButtonOpensOneWhiteboardWindowWithItsChannel) {
    EXPECT_TRUE(window.button(kBoardOpenButton)->isEnabled());
    EXPECT_TRUE(window.button(kBoardHideButton)->isEnabled());
    OpenBoard();
    WhiteboardWindow* board = view->whiteboardWindow();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->isVisible());
    // Opening sends a record of type "1" on the new channel and an 'A' command over the room link.
    ASSERT_TRUE(peer.WaitForRecords(1));
    EXPECT_EQ(peer.records[0].type, "1");
    EXPECT_EQ(link.commands.back(), 'A');

    // Open again: the same window comes back from the task bar.
    board->showMinimized();
    OpenBoard();
    EXPECT_EQ(view->whiteboardWindow(), board);
    EXPECT_FALSE(board->isMinimized());
    // The second open reuses the window and makes no new connection.
    EXPECT_EQ(peer.connections, 1);
}

TEST_F(RoomViewBoardTest, HideButtonDropsTheRightWithoutTellingTheServer) {
    OpenBoard();
    // A 'd' command gives "me" the right, which the hide button is then expected to drop.
    room.whiteboard().RightCommand('d', "me", 3);
    ASSERT_TRUE(room.whiteboard().HoldsRight());
    const std::size_t sent = link.commands.size();
    window.button(kBoardHideButton)->click();
    EXPECT_FALSE(room.whiteboard().HoldsRight());
    // No new command may go to the room link while the right is dropped.
    EXPECT_EQ(link.commands.size(), sent);
    EXPECT_TRUE(view->whiteboardWindow()->isMinimized());
}

TEST_F(RoomViewBoardTest, ChatLinesReachTheWhiteboardWindowWhileItIsOpen) {
    // No whiteboard window exists yet, so this line goes nowhere and lines[0] is the later one.
    view->ShowBoardTextLine(Gbk("before"));
    OpenBoard();
    view->ShowBoardTextLine(Gbk("小明说： 你好"));
    const auto& lines = view->whiteboardWindow()->textView()->lines();
    EXPECT_EQ(lines[0], QStringLiteral("小明说： 你好"));
    EXPECT_TRUE(lines[1].isEmpty());

    view->whiteboardWindow()->close();
    // Closing deletes the window later; flushing deferred deletes lets the view's pointer become
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->whiteboardWindow(), nullptr);
    view->ShowBoardTextLine(Gbk("after")); // nowhere to go, and no harm
}

TEST_F(RoomViewBoardTest, LeavingTheRoomClosesTheWhiteboardGivingTheRightUpFirst) {
    OpenBoard();
    ASSERT_TRUE(peer.WaitForRecords(1));
    room.whiteboard().RightCommand('d', "me", 3);
    window.close();
    // The right is given up with 'c' before the board channel sends its type "0" record.
    EXPECT_EQ(link.commands.back(), 'c');
    ASSERT_TRUE(peer.WaitForRecords(2));
    EXPECT_EQ(peer.records[1].type, "0");
    EXPECT_FALSE(room.whiteboard().WindowOpen());
}

} // namespace
} // namespace kestrel
