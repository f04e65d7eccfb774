// Two desktop clients in one room of a real server: logging in through the windows, chatting
// with the button and the keys, the roster and the administration menu.
#include "gui/chat/chat_view.h"
#include "gui/chat/roster_widget.h"
#include "gui/widgets/picture_button.h"
#include "tests/support/client_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

namespace kestrel::testing {
namespace {

using namespace layout;

// Reads each row's shown text from top to bottom, so a host is matched by its caption such as
// "host(主持)" and not by the bare login name.
QStringList RosterNames(const TestClient& client) {
    QStringList names;
    for (int row = 0; row < client.window()->roster()->count(); ++row)
        names << client.window()->roster()->item(row)->text();
    return names;
}

// This is a substring test on the whole chat text, so a message can be matched by its tail alone,
// as with "说：two\nlines".
bool Shows(const TestClient& client, const QString& text) {
    return client.window()->chatView()->toPlainText().contains(text);
}

// The captions of the menu a right-click on the row named `name` opens, after choosing `choose`
// in it; empty when none opens.
QStringList MenuOnRow(TestClient& client, const QString& name, const QString& choose = {}) {
    RosterWidget* roster = client.window()->roster();
    const QList<QListWidgetItem*> items = roster->findItems(name, Qt::MatchExactly);
    // A missing or repeated name fails here. When nothing matches, the function returns an empty
    // list without clicking.
    EXPECT_EQ(items.size(), 1);
    if (items.isEmpty())
        return {};
    QStringList captions;
    // The timer is queued before the click. It runs either while a menu the click opens is
    // showing, or at the processEvents below when no menu opens. In both cases it fills
    // `captions`, which it holds by reference.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    captions << action->text();
                if (action->text() == choose)
                    chosen = action;
            }
            // The menu is closed before the chosen action fires, so the action's handler runs with
            // no popup still open.
            menu->close();
            if (chosen)
                chosen->trigger();
        }
    });
    // The click goes to the viewport, at the centre of the row's rectangle in viewport
    // coordinates.
    QTest::mouseClick(roster->viewport(), Qt::RightButton, {},
                      roster->visualItemRect(items.front()).center());
    // This makes sure the timer has run before `captions` is returned, including the case where no
    // popup opened.
    QCoreApplication::processEvents();
    return captions;
}

// Keys are added to whatever the input already holds; nothing clears it first.
void TypeLine(TestClient& client, const QString& text) {
    QPlainTextEdit* input = client.window()->chatInput();
    input->setFocus();
    QTest::keyClicks(input, text);
}

TEST_F(ClientTest, HostAndUserChatThroughTheWindows) {
    server.AddUser("host", 30);
    server.AddUser("amy", 0);
    auto host = StartClient();
    host->LogIn("host");
    host->Enter(0);
    auto amy = StartClient();
    amy->LogIn("amy");
    amy->Enter(0);

    EXPECT_EQ(host->window()->roomCaption()->text(), QStringLiteral("会客大厅"));
    EXPECT_EQ(amy->window()->windowTitle(), QStringLiteral("Kestrel 视频会话-amy"));
    // Each client shows the other only after the server reports the join, so the test waits. On
    // failure it prints the roster.
    ASSERT_TRUE(test::WaitUntil([&] { return RosterNames(*host).contains("amy"); }))
        << RosterNames(*host).join(',').toStdString();
    EXPECT_TRUE(RosterNames(*amy).contains(QStringLiteral("host(主持)")))
        << RosterNames(*amy).join(',').toStdString();

    // The host sends with the button and with Ctrl+Enter; plain Enter only breaks the line.
    TypeLine(*host, QStringLiteral("hello amy"));
    host->window()->button(kSendButton)->click();
    TypeLine(*host, QStringLiteral("two"));
    // Plain Return in the host's input only adds a line break, so "two" and "lines" are sent as
    // one message.
    QTest::keyClick(host->window()->chatInput(), Qt::Key_Return);
    TypeLine(*host, QStringLiteral("lines"));
    QTest::keyClick(host->window()->chatInput(), Qt::Key_Return, Qt::ControlModifier);
    // An ordinary user sends with plain Enter.
    TypeLine(*amy, QStringLiteral("hi host"));
    QTest::keyClick(amy->window()->chatInput(), Qt::Key_Return);

    // Every client, the sender included, must show all three messages.
    for (TestClient* client : {host.get(), amy.get()}) {
        EXPECT_TRUE(test::WaitUntil([&] {
            return Shows(*client, QStringLiteral("host与所有人说：hello amy")) &&
                   Shows(*client, QStringLiteral("说：two\nlines")) &&
                   Shows(*client, QStringLiteral("amy与所有人说：hi host"));
        })) << client->window()->chatView()->toPlainText().toStdString();
    }
    // Sending clears the input. Otherwise each later TypeLine would add to the earlier text.
    EXPECT_TRUE(host->window()->chatInput()->toPlainText().isEmpty());

    // The kick and warn menu appears only for the host; the same right-click by amy opens nothing.
    EXPECT_EQ(MenuOnRow(*host, QStringLiteral("amy")),
              (QStringList{QStringLiteral("踢出会话房间"), QStringLiteral("警告")}));
    EXPECT_EQ(MenuOnRow(*amy, QStringLiteral("host(主持)")), QStringList());

    // Leaving closes the window and ends that client; the other sees it go.
    host->window()->close();
    // Checked without waiting, because closing the window ends that client at once. Amy's roster
    // changes only later, so it is waited for below.
    EXPECT_TRUE(host->finished);
    EXPECT_TRUE(
        test::WaitUntil([&] { return !RosterNames(*amy).contains(QStringLiteral("host(主持)")); }));
    EXPECT_TRUE(Shows(*amy, QStringLiteral("host静静地离开了")))
        << amy->window()->chatView()->toPlainText().toStdString();
}

} // namespace
} // namespace kestrel::testing

namespace kestrel::testing {
namespace {

TEST_F(ClientTest, ExpelledUserIsToldWhyAndTheClientEnds) {
    server.AddUser("host", 30);
    server.AddUser("amy", 0);
    auto host = StartClient();
    host->LogIn("host");
    host->Enter(0);
    auto amy = StartClient();
    amy->LogIn("amy");
    amy->Enter(0);
    ASSERT_TRUE(test::WaitUntil([&] { return RosterNames(*host).contains("amy"); }));

    // The queued GBK text answers the reason prompt that choosing the kick entry opens. The
    // prompt's caption is recorded for the check below.
    host->prompts.texts.push_back(Gbk("刷屏"));
    MenuOnRow(*host, QStringLiteral("amy"), QStringLiteral("踢出会话房间"));
    EXPECT_EQ(host->prompts.captions, std::vector<std::string>{"请输入踢出房间的原因"});
    // Amy's client ends by itself; the message it showed carries the reason the host typed.
    ASSERT_TRUE(test::WaitUntil([&] { return amy->finished; }));
    EXPECT_EQ(amy->messages(),
              std::vector<std::string>{"你被管理员请出此房间,程序将关闭.\n原因是:刷屏"});
    EXPECT_FALSE(amy->window()->isVisible());
    EXPECT_TRUE(test::WaitUntil([&] { return !RosterNames(*host).contains("amy"); }));
}

} // namespace
} // namespace kestrel::testing
