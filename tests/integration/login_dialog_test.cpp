// The login, registration, profile and room-list windows against a real server.
#include "gui/core/registration_dialog.h"
#include "gui/core/ui_language.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/picture_button.h"
#include "protocol/core/gbk.h"
#include "tests/support/client_fixture.h"
#include "tests/support/session_fakes.h"
#include "tests/support/unanswered_port.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <algorithm>

namespace kestrel::testing {
namespace {

using namespace layout;

// Calls `painted` whenever `widget` gets a paint event.
class PaintWatch : public QObject {
public:
    // The filter stays on the widget until this object is destroyed, so the watch must not outlive
    // the widget it watches.
    PaintWatch(QWidget* widget, std::function<void()> painted) : painted_(std::move(painted)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted_();
        // Returning false lets the paint event go on to the widget.
        return false;
    }

private:
    std::function<void()> painted_;
};

// Compares whole messages exactly, not substrings.
bool Said(const TestClient& client, const std::string& message) {
    const auto& messages = client.messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

bool WaitForMessage(const TestClient& client, const std::string& message) {
    // Polls until the message appears. Returns false if the wait times out.
    return test::WaitUntil([&] { return Said(client, message); });
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

constexpr const char* kRememberedIni = "[serverip]\nserverip0=10.0.0.9\nserverip1=\nserverip2=\n"
                                       "serverip3=\nserverip4=\nserverip5=\n"
                                       "[loginname]\nloginname0=amy,pw-amy,10.0.0.5\n"
                                       "loginname1=bob,,host2\nloginname2=\nloginname3=\n"
                                       "loginname4=\nloginname5=\n"
                                       "[mywindow]\ntm=0\nface=01\n";

TEST_F(ClientTest, LoginWindowShowsRememberedLoginsAndTheGivenServer) {
    // An empty value means no server was given, so the remembered login's server is used. A given
    // server overrides it.
    for (const QString& given : {QString(), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(given.toStdString());
        auto client = StartClient(given, kRememberedIni);
        LoginDialog* login = client->login();
        EXPECT_EQ(Items(login->nameBox()), (QStringList{"amy", "bob"}));
        EXPECT_EQ(Items(login->serverBox()), QStringList{"10.0.0.9"});
        EXPECT_EQ(login->nameBox()->currentText(), QStringLiteral("amy"));
        EXPECT_EQ(login->passwordEdit()->text(), QStringLiteral("pw-amy"));
        EXPECT_EQ(login->serverBox()->currentText(),
                  given.isEmpty() ? QStringLiteral("10.0.0.5") : given);
        EXPECT_TRUE(login->rememberBox()->isChecked());

        login->nameBox()->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the
        // signal is emitted here to run the dialog's handler.
        emit login->nameBox()->activated(1);
        EXPECT_EQ(login->passwordEdit()->text(), QString());
        EXPECT_EQ(login->serverBox()->currentText(), QStringLiteral("host2"));
        // Bob's entry stores no password, so the remember box is cleared.
        EXPECT_FALSE(login->rememberBox()->isChecked());
    }
}

TEST_F(ClientTest, LoginWindowLooksAsDesigned) {
    auto client = StartClient();
    LoginDialog* login = client->login();
    EXPECT_EQ(login->okButton()->toolTip(), QStringLiteral("登录"));
    EXPECT_EQ(login->registerButton()->toolTip(), QStringLiteral("新用户注册"));
    EXPECT_EQ(login->cancelButton()->toolTip(), QStringLiteral("取消"));
    EXPECT_EQ(login->helpButton()->toolTip(), QStringLiteral("帮助"));
    EXPECT_EQ(login->rememberBox()->text(), QStringLiteral("记住密码"));
    EXPECT_EQ(login->rememberBox()->toolTip(), QStringLiteral("记住用户密码"));
    EXPECT_EQ(login->serverBox()->lineEdit()->maxLength(), LoginDialog::kServerMaxLength);
    EXPECT_EQ(login->passwordEdit()->echoMode(), QLineEdit::Password);

    // Cancel ends the client, and `finished` records that it has.
    QTest::mouseClick(login->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(client->finished);
}

TEST_F(ClientTest, LoginRefusalsKeepTheWindowOpen) {
    server.AddUser("amy");
    const struct {
        const char* server;
        const char* name;
        const char* password;
        int offsetShift; // 1: a port offset where no server listens
        const char* message;
    } cases[] = {
        {"", "amy", "pw-amy", 0, "服务器IP地址不能为空!"},
        {"127.0.0.1", "a", "pw-amy", 0, "名称不能为空!"},
        {"127.0.0.1", "amy", " x ", 0, "密码不能为空!"},
        {"127.0.0.1", "amy", "pw-amy", 1, "没有上连接服务器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The client gets the same server text that is typed into the box. A shift of 1 moves
        // every port to where no server listens.
        TestClient client(portOffset() + c.offsetShift, QString::fromUtf8(c.server));
        client.login()->serverBox()->setCurrentText(QString::fromUtf8(c.server));
        client.TypeLogin(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        // An unreachable server is reported once the connect has failed.
        EXPECT_TRUE(test::WaitUntil([&] { return !client.messages().empty(); }));
        // Exactly one message: a refused login must not produce a second one.
        EXPECT_EQ(client.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(client.login()->isVisible());
        EXPECT_TRUE(client.login()->okButton()->isEnabled());
    }
}

TEST_F(ClientTest, LoginWindowStaysLiveWithABusyCursorWhileConnecting) {
    test::UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    {
        // The offset is chosen so that the client's account connection goes to the port that never
        // answers, and the connect stays pending.
        TestClient client(silent.port() - PortFor(Channel::Account, 0, 0),
                          QStringLiteral("127.0.0.1"));
        client.TypeLogin(QStringLiteral("amy"), QStringLiteral("pw-amy"));
        // The OK button stays disabled while the connect is pending, so a second click cannot
        // start another login.
        EXPECT_FALSE(client.login()->okButton()->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // The window is painted while the connect waits.
        bool painted = false;
        PaintWatch watch(client.login(), [&] { painted = true; });
        // update() asks for a repaint, which only arrives if the event loop keeps running during
        // the connect.
        client.login()->update();
        EXPECT_TRUE(test::WaitUntil([&] { return painted; }));
        EXPECT_TRUE(client.messages().empty());
    }
    // The client was destroyed at the end of the block above, and with it the busy cursor must be
    // gone.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ClientTest, WrongPasswordCountsDownInTheLoginWindowThenFails) {
    server.AddUser("amy");
    test::ManualClock clock;
    // The manual clock drives the login countdown, so the test sets time itself instead of
    // waiting.
    TestClient client(portOffset(), QStringLiteral("127.0.0.1"), {}, &clock);
    client.TypeLogin(QStringLiteral("amy"), QStringLiteral("not-amys"));
    // The wait starts once the request is on its way.
    ASSERT_TRUE(test::WaitUntil([&] { return client.client->session().account().IsConnected(); }));
    const QLabel* status = client.login()->statusLabel();
    // The countdown starts at 10 seconds.
    EXPECT_EQ(status->text(), QStringLiteral("正在登录…10 秒"));
    clock.Advance(3000);
    // 3000 ms later it reads 10 − 3 = 7.
    EXPECT_EQ(status->text(), QStringLiteral("正在登录…7 秒"));
    EXPECT_FALSE(client.login()->okButton()->isEnabled());
    EXPECT_TRUE(client.messages().empty());

    // The server never answers a wrong password: after ten seconds the login has failed.
    clock.Advance(7000);
    // The clock now stands at 3000 + 7000 = 10000 ms, exactly the limit.
    EXPECT_TRUE(client.messages().empty()) << "ten seconds are not yet more than ten";
    // At 10500 ms the limit is passed and the login fails.
    clock.Advance(500);
    EXPECT_EQ(client.messages(), std::vector<std::string>{"登录没成功，请检查 名称或密码!"});
    EXPECT_EQ(client.prompts.messageKinds, std::vector<MessageKind>{MessageKind::Warning});
    EXPECT_EQ(status->text(), QString());
    EXPECT_TRUE(client.login()->okButton()->isEnabled());
    EXPECT_TRUE(client.login()->isVisible());
}

TEST_F(ClientTest, OneEnterLogsInWithARememberedLogin) {
    server.AddUser("amy");
    auto client = StartClient(QStringLiteral("127.0.0.1"), kRememberedIni);
    LoginDialog* login = client->login();
    ASSERT_EQ(login->passwordEdit()->text(), QStringLiteral("pw-amy"));
    login->activateWindow();
    // The window must be active, or the key press would not reach the focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(login));
    // The key goes where the user's typing goes: the name field, which has the focus.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(login->nameBox()->isAncestorOf(focus) || focus == login->nameBox());
    // The key goes to the focus widget, not to the OK button, as a user's Enter would.
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(login->okButton()->isEnabled()) << "the first Enter starts the login";
    EXPECT_TRUE(test::WaitUntil([&] { return client->rooms() != nullptr; }));
}

TEST_F(ClientTest, SuccessfulLoginRemembersServerAndSealedPassword) {
    server.AddUser("amy");
    auto client = StartClient();
    client->login()->rememberBox()->setChecked(true);
    // The spaces around the name are dropped; the stored entry starts with "amy,".
    client->TypeLogin(QStringLiteral(" amy "), QStringLiteral("pw-amy"));
    EXPECT_FALSE(client->login()->okButton()->isEnabled());
    ASSERT_TRUE(test::WaitUntil([&] { return client->rooms() != nullptr; }));

    // inf.ini is stored in GBK, so it is converted before searching.
    const std::string ini = gbk::ToUtf8(ReadFile(client->folder.infIni()));
    EXPECT_NE(ini.find("serverip0=127.0.0.1\n"), std::string::npos) << ini;
    const std::size_t login = ini.find("loginname0=amy,");
    ASSERT_NE(login, std::string::npos) << ini;
    EXPECT_EQ(ini.find("pw-amy"), std::string::npos) << "password stored in clear";
    // The search starts at amy's entry, so the server found is the third field of that same entry.
    EXPECT_NE(ini.find(",127.0.0.1\n", login), std::string::npos);
}

// The count is the program's own words; the room's name is the server's and stays as sent.
TEST_F(ClientTest, InEnglishTheRoomListTranslatesTheCountOnly) {
    // The English translation is loaded for as long as this object lives. The test stops if it
    // could not be loaded.
    const UiTranslation english(true);
    ASSERT_TRUE(english.loaded());
    server.AddUser("amy");
    ASSERT_TRUE(server.store().SetRoom(1, {Gbk("密室(二)"), true, 50, "s3"}));
    auto client = StartClient();
    client->LogIn("amy");
    QListWidget* list = client->rooms()->roomList();
    ASSERT_GE(list->count(), 2);
    // The hall's name stays Chinese; only the count follows the English pattern.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("会客大厅 (0 online)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("密室(二) (0 online)"));
}

TEST_F(ClientTest, RoomListEntersOnlyWithTheRoomsPassword) {
    server.AddUser("amy");
    ASSERT_TRUE(server.store().SetRoom(1, {Gbk("密室(二)"), true, 50, "s3"}));
    ASSERT_TRUE(server.store().SetRoom(2, {Gbk("关门"), false, 50, "n"}));
    auto client = StartClient();
    client->LogIn("amy");
    EXPECT_NE(DialogBanner(*client->rooms()), nullptr);
    QListWidget* list = client->rooms()->roomList();
    // All 9 rooms are listed, including room 2, which is set up differently from the others.
    ASSERT_EQ(list->count(), 9);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("会客大厅(0人在线)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("密室(二)(0人在线)"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("音乐厅(0人在线)"));

    list->setCurrentRow(1);
    client->rooms()->passwordEdit()->setText(QStringLiteral("wrong"));
    ButtonWithText(client->rooms(), QStringLiteral("进入房间"))->click();
    // A wrong password gives one message, leaves the room list open and opens no room window.
    EXPECT_EQ(client->messages(), std::vector<std::string>{"密码不正确"});
    EXPECT_TRUE(client->rooms()->isVisible());
    EXPECT_EQ(client->window(), nullptr);

    // A room whose name holds "(" is entered by its place in the list.
    client->rooms()->passwordEdit()->setText(QStringLiteral("s3"));
    const QPoint row = list->visualItemRect(list->item(1)).center();
    // The click selects row 1. The double-click then enters the room with the password typed
    // above.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    ASSERT_NE(client->window(), nullptr);
    // Index 1 is the row's place in the list, which the "(" in the room name must not change.
    EXPECT_EQ(client->state().roomIndex, 1);
    EXPECT_EQ(client->window()->roomCaption()->text(), QStringLiteral("密室(二)"));
}

TEST_F(ClientTest, RegistrationThroughTheLoginWindow) {
    auto client = StartClient();
    LoginDialog* login = client->login();
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    // The dialog deletes itself when it closes.
    QPointer<RegistrationDialog> dialog = login->findChild<RegistrationDialog*>();
    ASSERT_NE(dialog.data(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("新用户注册"));
    EXPECT_NE(DialogBanner(*dialog), nullptr);
    EXPECT_TRUE(dialog->maleButton()->isChecked());
    EXPECT_EQ(dialog->imageBox()->count(), 16);
    EXPECT_FALSE(dialog->imagePreview()->pixmap().isNull());
    // The open list shows every picture number whole, the two-digit ones included.
    dialog->imageBox()->showPopup();
    const QAbstractItemView* images = dialog->imageBox()->view();
    // The open list is at least as wide as its widest entry needs.
    EXPECT_GE(images->viewport()->width(), images->sizeHintForColumn(0));
    dialog->imageBox()->hidePopup();

    dialog->nameEdit()->setText(QStringLiteral("新人"));
    dialog->passwordEdit()->setText(QStringLiteral("abc123"));
    dialog->repeatedPasswordEdit()->setText(QStringLiteral("abc124"));
    dialog->ageEdit()->setText(QStringLiteral("27"));
    dialog->companyEdit()->setText(QStringLiteral("某公司"));
    dialog->femaleButton()->setChecked(true);
    // Index 5 is expected to come back as picture 5 in the stored account.
    dialog->imageBox()->setCurrentIndex(5);
    ButtonWithText(dialog, QStringLiteral("确定"))->click();
    // Mismatched passwords are refused before anything is sent, so the dialog stays open for the
    // second try.
    EXPECT_EQ(client->messages(), std::vector<std::string>{"密码不一致!"});

    dialog->repeatedPasswordEdit()->setText(QStringLiteral("abc123"));
    ButtonWithText(dialog, QStringLiteral("确定"))->click();
    ASSERT_TRUE(WaitForMessage(*client, "注册成功!"));
    EXPECT_TRUE(test::WaitUntil([&] { return dialog.isNull(); })) << "the dialog stayed open";
    const std::optional<server::Account> stored = server.store().FindAccount(Gbk("新人"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sex, Gbk("女"));
    EXPECT_EQ(stored->company, Gbk("某公司"));
    EXPECT_EQ(stored->image, 5);
    EXPECT_EQ(stored->age, 27);

    // The same name again is refused.
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    RegistrationDialog* again = nullptr;
    // The first dialog is gone, but only a visible dialog counts, in case another child is still
    // around.
    for (RegistrationDialog* candidate : login->findChildren<RegistrationDialog*>())
        if (candidate->isVisible())
            again = candidate;
    ASSERT_NE(again, nullptr);
    again->nameEdit()->setText(QStringLiteral("新人"));
    again->passwordEdit()->setText(QStringLiteral("x1"));
    again->repeatedPasswordEdit()->setText(QStringLiteral("x1"));
    ButtonWithText(again, QStringLiteral("确定"))->click();
    ASSERT_TRUE(WaitForMessage(*client, "用户名已经占用,请选其它名称.注册没成功!"));
    EXPECT_TRUE(again->isVisible());
    // A refused registration keeps the dialog open and usable.
    EXPECT_TRUE(again->okButton()->isEnabled());
}

TEST_F(ClientTest, ProfileButtonFetchesAndStoresTheOwnProfile) {
    server.AddUser("amy");
    auto client = StartClient();
    client->LogIn("amy");
    client->Enter(0);
    PictureButton* profile = client->window()->button(kProfileButton);

    // Clicks the profile button and returns the visible profile dialog, or null if none opened.
    const auto open = [&] {
        QTest::mouseClick(profile, Qt::LeftButton);
        RegistrationDialog* dialog = nullptr;
        for (RegistrationDialog* candidate : client->window()->findChildren<RegistrationDialog*>())
            if (candidate->isVisible())
                dialog = candidate;
        return dialog;
    };
    // The dialog deletes itself when it closes.
    QPointer<RegistrationDialog> dialog = open();
    ASSERT_NE(dialog.data(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改资料"));
    // The button stays disabled while the dialog is open, so only one dialog is open at a time.
    EXPECT_FALSE(profile->isEnabled());
    // OK becomes enabled once the server's profile has been filled in, so waiting on it waits for
    // the reply.
    ASSERT_TRUE(test::WaitUntil([&] { return dialog->okButton()->isEnabled(); }));
    EXPECT_FALSE(dialog->nameEdit()->isEnabled());
    EXPECT_EQ(dialog->nameEdit()->text(), QStringLiteral("amy"));
    // These values are what the server holds for amy after AddUser.
    EXPECT_EQ(dialog->companyEdit()->text(), QStringLiteral("acme"));
    EXPECT_TRUE(dialog->femaleButton()->isChecked());
    EXPECT_EQ(dialog->imageBox()->currentIndex(), 3);

    // The server sends no password, so both password fields stay empty and the password is kept.
    EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
    EXPECT_TRUE(dialog->repeatedPasswordEdit()->text().isEmpty());
    // The hash is read before the change so that the test can show the change leaves it as it was.
    const std::string passwordHash = server.store().FindAccount("amy")->passwordHash;
    dialog->companyEdit()->setText(QStringLiteral("新单位"));
    ButtonWithText(dialog, QStringLiteral("确定"))->click();
    ASSERT_TRUE(WaitForMessage(*client, "资料更改成功!"));
    EXPECT_TRUE(test::WaitUntil([&] { return dialog.isNull(); })) << "the dialog stayed open";
    // The profile button is enabled again once the dialog has closed.
    EXPECT_TRUE(profile->isEnabled());
    EXPECT_EQ(server.store().FindAccount("amy")->company, Gbk("新单位"));
    EXPECT_EQ(server.store().FindAccount("amy")->passwordHash, passwordHash);
}

} // namespace
} // namespace kestrel::testing
