// Desktop clients against a real room server in the same process: each client has its own data
// folder, its own password key and scripted prompts.
#pragma once

#include "gui/core/desktop_client.h"
#include "gui/core/login_dialog.h"
#include "gui/core/room_list_dialog.h"
#include "gui/room/main_window.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/room_fixture.h"
#include "tests/support/server_harness.h"
#include "tests/support/wait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kestrel::testing {

inline QPushButton* ButtonWithText(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

struct TestClient {
    // `ini`, when given, replaces the installed inf.ini (UTF-8 text); `manualClock`, when
    // given, times the client instead of the system clock.
    TestClient(int portOffset, const QString& server, const std::string& ini = {},
               EngineClock* manualClock = nullptr) {
        EXPECT_TRUE(SeedDataRoot(folder.root(), KESTREL_DEFAULTS_DIR).ok());
        if (!ini.empty())
            folder.WriteIni(ini);
        ClientOptions options;
        options.dataRoot = folder.root();
        options.portOffset = portOffset;
        options.server = server;
        options.passwordKey = folder.root() / "login.key";
        client = std::make_unique<DesktopClient>(std::move(options), prompts,
                                                 manualClock ? *manualClock : clock);
        QObject::connect(client.get(), &DesktopClient::finished, [this] { finished = true; });
        client->Start();
    }

    LoginDialog* login() const { return client->loginDialog(); }
    RoomListDialog* rooms() const { return client->roomListDialog(); }
    MainWindow* window() const { return client->mainWindow(); }
    const SessionState& state() const { return client->state(); }
    // The prompts shown so far, in UTF-8.
    const std::vector<std::string>& messages() const { return prompts.messages; }

    // Fills the login window and presses its OK button.
    void TypeLogin(const QString& name, const QString& password) {
        login()->nameBox()->setCurrentText(name);
        login()->passwordEdit()->setText(password);
        QTest::mouseClick(login()->okButton(), Qt::LeftButton);
    }
    // Logs in and waits for the room list.
    void LogIn(const std::string& name) {
        TypeLogin(QString::fromStdString(name),
                  QString::fromStdString(server::testing::PasswordOf(name)));
        ASSERT_TRUE(test::WaitUntil([this] { return rooms() != nullptr; }))
            << "no room list; prompts: " << messages().size();
    }
    // Chooses the room list's row `row` and waits until the own enter record came back.
    void Enter(int row, const QString& password = {}) {
        rooms()->roomList()->setCurrentRow(row);
        rooms()->passwordEdit()->setText(password);
        ButtonWithText(rooms(), QStringLiteral("进入房间"))->click();
        ASSERT_NE(window(), nullptr);
        ASSERT_TRUE(test::WaitUntil([this] { return state().enterConfirmed; }));
    }

    DataFolder folder;
    test::ScriptedPrompt prompts;
    SystemClock clock;
    std::unique_ptr<DesktopClient> client;
    bool finished = false;
};

class ClientTest : public ::testing::Test {
protected:
    std::unique_ptr<TestClient>
    StartClient(const QString& serverField = QStringLiteral("127.0.0.1"),
                const std::string& ini = {}) {
        return std::make_unique<TestClient>(portOffset(), serverField, ini);
    }
    int portOffset() { return server.server().options().portOffset; }

    server::testing::ServerFixture server;
};

} // namespace kestrel::testing
