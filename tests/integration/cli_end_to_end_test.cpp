// Console clients talking through the real server, both run as the programs they are.
#include "protocol/core/gbk.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Each program starts, logs in and enters a room of its own before it answers.
constexpr int kProgramWaitMs = 20000;

QProcessEnvironment TestEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTREL_PWHASH_COST", "min");
    // Remembered-login keys and data stay inside the test's folder.
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("KESTREL_HOME", home + "/data");
    env.remove("KESTREL_PORT_OFFSET");
    return env;
}

// A program whose standard output is collected and searched as it arrives.
class Program {
public:
    Program(const QString& binary, const QStringList& arguments, const QString& home) {
        process_.setProgram(binary);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(TestEnvironment(home));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead,
                         [this] { output_ += process_.readAll().toStdString(); });
        process_.start();
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kProgramWaitMs);
        }
    }

    // Waits until the output holds `text` (UTF-8) after what earlier waits consumed, or the
    // program has ended without printing it.
    bool WaitFor(const std::string& text, int milliseconds = kProgramWaitMs) {
        const auto found = [&] { return output_.find(text, consumed_) != std::string::npos; };
        [[maybe_unused]] const bool settled = kestrel::test::WaitUntil(
            [&] {
                if (process_.state() == QProcess::NotRunning)
                    output_ += process_.readAll().toStdString();
                return found() || process_.state() == QProcess::NotRunning;
            },
            milliseconds);
        if (!found())
            return false;
        consumed_ = output_.find(text, consumed_) + text.size();
        return true;
    }
    bool Saw(const std::string& text) const { return output_.find(text) != std::string::npos; }
    void Send(const std::string& line) { process_.write((line + "\n").c_str()); }
    void CloseInput() { process_.closeWriteChannel(); }
    int WaitForExit() {
        if (!kestrel::test::WaitUntil([&] { return process_.state() == QProcess::NotRunning; },
                                      kProgramWaitMs))
            return -1;
        return process_.exitCode();
    }
    QProcess& process() { return process_; }
    const std::string& output() const { return output_; }

private:
    QProcess process_;
    std::string output_;
    std::size_t consumed_ = 0;
};

class CliEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        AddUser("alice", "pw-alice");
        AddUser("bob", "pw-bob");
        AddUser("carol", "pw-carol");
        RunServerCommand({"set-level", "alice", "0", "100"});
        // Offsets 211 apart never share a port; this range stays clear of the server's own
        // tests, and a taken port moves on to the next offset.
        for (int attempt = 0; attempt < 10 && !server_; ++attempt) {
            offset_ = 52100 + 211 * ((getpid() + attempt * 37) % 40);
            auto server =
                std::make_unique<Program>(KESTREL_SERVER_BINARY,
                                          QStringList{"--data", dir_.path() + "/server",
                                                      "--port-offset", QString::number(offset_)},
                                          dir_.path());
            if (server->WaitFor("listening"))
                server_ = std::move(server);
        }
        ASSERT_TRUE(server_) << "no free port offset for the server";
    }

    void RunServerCommand(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(TestEnvironment(dir_.path()));
        process.start(KESTREL_SERVER_BINARY,
                      QStringList{"--data", dir_.path() + "/server"} + arguments);
        ASSERT_TRUE(process.waitForFinished(kProgramWaitMs));
        ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }
    void AddUser(const QString& name, const QString& password) {
        RunServerCommand({"add-user", name, password});
    }

    // `answer` answers every Yes/No question: "--no" or "--yes".
    std::unique_ptr<Program> Client(const QString& name, const QString& password,
                                    const QStringList& extra = {}, const QString& answer = "--no") {
        return std::make_unique<Program>(
            KESTREL_CLI_BINARY,
            QStringList{"--server", "127.0.0.1", "--port-offset", QString::number(offset_),
                        "--home", dir_.path() + "/" + name, "--name", name, "--password", password,
                        "--room", "0", answer} +
                extra,
            dir_.path());
    }

    // alice (manager of room 0), bob and carol, each in the room.
    struct Room {
        std::unique_ptr<Program> alice, bob, carol;
    };
    Room EnterAll() {
        Room room;
        room.alice = Client("alice", "pw-alice");
        EXPECT_TRUE(room.alice->WaitFor("* in room"));
        room.bob = Client("bob", "pw-bob");
        EXPECT_TRUE(room.bob->WaitFor("* in room"));
        room.carol = Client("carol", "pw-carol");
        EXPECT_TRUE(room.carol->WaitFor("* in room"));
        return room;
    }

    QTemporaryDir dir_;
    int offset_ = 0;
    std::unique_ptr<Program> server_;
};

TEST_F(CliEndToEnd, ChatWhispersAndRosters) {
    auto [alice, bob, carol] = EnterAll();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(alice->WaitFor("carol风尘仆仆地推门而入"));

    alice->Send("大家好");
    for (Program* p : {alice.get(), bob.get(), carol.get()})
        EXPECT_TRUE(p->WaitFor("alice与所有人说：大家好")) << p->output();

    bob->Send("/to alice");
    bob->Send("/whisper on");
    bob->Send("/action 20");
    bob->Send("just for you");
    EXPECT_TRUE(alice->WaitFor("bob对alice微微一笑：just for you"));
    EXPECT_TRUE(bob->WaitFor("bob对alice微微一笑：just for you"));
    // A line after the whisper shows the whisper has passed carol by.
    alice->Send("second");
    ASSERT_TRUE(carol->WaitFor("alice与所有人说：second"));
    EXPECT_FALSE(carol->Saw("just for you"));

    carol->Send("/who");
    EXPECT_TRUE(carol->WaitFor("3 in "));
    EXPECT_TRUE(carol->WaitFor("alice(管理)"));
    EXPECT_TRUE(carol->WaitFor("bob"));

    carol->CloseInput();
    EXPECT_EQ(carol->WaitForExit(), 0) << "end of input leaves the room";
    EXPECT_TRUE(alice->WaitFor("carol静静地离开了"));
}

TEST_F(CliEndToEnd, ModerationFromTheConsole) {
    auto [alice, bob, carol] = EnterAll();
    ASSERT_FALSE(HasFailure());

    bob->Send("/warn carol");
    EXPECT_TRUE(bob->WaitFor("* your level in this room does not allow that"));

    alice->Send("/host bob");
    // The level change shows in the roster only; ask until it has arrived.
    ASSERT_TRUE(kestrel::test::WaitUntil(
        [&] {
            carol->Send("/who");
            return carol->WaitFor("bob(主持)", 200);
        },
        kProgramWaitMs));
    // Now a host, bob may warn and expel.
    bob->Send("/warn carol 请文明发言");
    EXPECT_TRUE(carol->WaitFor("! 请文明发言"));
    bob->Send("/kick carol 刷屏");
    EXPECT_TRUE(carol->WaitFor("! 你被管理员请出此房间,程序将关闭.\n原因是:刷屏"));
    EXPECT_EQ(carol->WaitForExit(), 3);
    EXPECT_TRUE(alice->WaitFor("被管理员请出此房间.原因是:刷屏"));
}

TEST_F(CliEndToEnd, DuplicateNameAndServerShutdown) {
    auto alice = Client("alice", "pw-alice");
    ASSERT_TRUE(alice->WaitFor("* in room"));

    auto second = Client("alice", "pw-alice");
    // The server refuses a name that is in a room already at login.
    EXPECT_TRUE(second->WaitFor("! 用户名已经登录,请选其它名称登录!")) << second->output();
    EXPECT_NE(second->WaitForExit(), 0);

    server_->process().terminate();
    EXPECT_TRUE(alice->WaitFor("! 服务器已经关掉,程序将退出。"));
    EXPECT_EQ(alice->WaitForExit(), 4);
}

TEST_F(CliEndToEnd, WrongPasswordAndUnknownRoomFail) {
    auto wrong = Client("bob", "nope");
    EXPECT_TRUE(wrong->WaitFor("! 登录没成功，请检查 名称或密码!"));
    EXPECT_EQ(wrong->WaitForExit(), 1);

    auto lost = Client("bob", "pw-bob", {"--room", "没有这个房间"});
    EXPECT_TRUE(lost->WaitFor("* no open room"));
    EXPECT_EQ(lost->WaitForExit(), 1);
}

TEST_F(CliEndToEnd, RegistersANewAccount) {
    auto dave = Client("dave", "pw-dave", {"--register"});
    EXPECT_TRUE(dave->WaitFor("! 注册成功!"));
    EXPECT_TRUE(dave->WaitFor("* in room"));
    dave->Send("/quit");
    EXPECT_EQ(dave->WaitForExit(), 0);
}

} // namespace

TEST_F(CliEndToEnd, WhiteboardSharedThroughTheServer) {
    auto alice = Client("alice", "pw-alice", {}, "--yes");
    ASSERT_TRUE(alice->WaitFor("* in room"));
    alice->Send("/board open");
    auto bob = Client("bob", "pw-bob");
    ASSERT_TRUE(bob->WaitFor("* in room"));
    bob->Send("/board open");
    auto carol = Client("carol", "pw-carol");
    ASSERT_TRUE(carol->WaitFor("* in room"));

    alice->Send("/board take");
    for (Program* p : {alice.get(), bob.get(), carol.get()})
        EXPECT_TRUE(p->WaitFor("board: alice holds the right")) << p->output();
    bob->Send("/board take");
    bob->Send("/board add 22 10 10 60 60");
    EXPECT_TRUE(bob->WaitFor("! 没白板操作权"));

    alice->Send("/board add 22 10 20 110 120");
    alice->Send("/board add 23 5 5 50 50");
    alice->Send("/board add 24 200 50 100 80");
    alice->Send("/board add 25 30 40 80 20 你好");
    alice->Send("/board add 3 100 100 40 30");
    alice->Send("/board send");
    EXPECT_TRUE(bob->WaitFor("board: applied 250"));
    const std::string board = "1 22 10 20 110 120 #y\n2 23 5 5 50 50 #f\n3 -1 100 80 200 50 ~x\n"
                              "4 4 30 40 80 20 你好\n5 3 100 100 40 30\n"
                              "board: plain, 5 objects, cursor 5\n";
    for (Program* p : {alice.get(), bob.get()}) {
        p->Send("/board show");
        EXPECT_TRUE(p->WaitFor(board)) << p->output();
    }

    // Opening the whiteboard late shows the same board.
    carol->Send("/board open");
    EXPECT_TRUE(carol->WaitFor("board: applied 250"));
    carol->Send("/board show");
    EXPECT_TRUE(carol->WaitFor(board)) << carol->output();

    alice->Send("/board chess");
    alice->Send("/board opening");
    for (Program* p : {bob.get(), carol.get()}) {
        EXPECT_TRUE(p->WaitFor("board: applied zhongguoxiangqi")) << p->output();
        EXPECT_TRUE(p->WaitFor("board: applied KJzhongguoxiangqi")) << p->output();
        p->Send("/board show");
        EXPECT_TRUE(p->WaitFor("17 16 174 371 ")) << p->output();
        EXPECT_TRUE(p->WaitFor("board: chess, 32 objects, cursor 32")) << p->output();
    }

    // The holder leaving frees the right.
    alice->CloseInput();
    EXPECT_EQ(alice->WaitForExit(), 0);
    for (Program* p : {bob.get(), carol.get()})
        EXPECT_TRUE(p->WaitFor("board: right free")) << p->output();
}
