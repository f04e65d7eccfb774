// Console clients talking through the real server, both run as the programs they are.
#include "platform/media/audio_format.h"
#include "platform/media/audio_port.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"
#include "platform/media/wav.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/tone.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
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
    // Waits for a line starting with `prefix` and returns the rest of it; empty when none came.
    std::string WaitForRestOfLine(const std::string& prefix) {
        if (!WaitFor(prefix))
            return {};
        const std::size_t start = consumed_;
        if (!WaitFor("\n"))
            return {};
        return output_.substr(start, consumed_ - 1 - start);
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

// A server with three accounts, and console clients for them, on plain ports or with --tls.
class CliServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        AddUser("alice", "pw-alice");
        AddUser("bob", "pw-bob");
        AddUser("carol", "pw-carol");
        RunServerCommand({"set-level", "alice", "0", "100"});
        StartServer();
    }

    // Offsets 211 apart never share a port; this range stays clear of the server's own tests
    // with the TLS ports 10000 above, and a taken port moves on to the next offset.
    void StartServer(const QStringList& extra = {}) {
        server_.reset();
        std::string refused;
        for (int attempt = 0; attempt < 10 && !server_; ++attempt) {
            offset_ = 20100 + 211 * ((getpid() + attempt * 37) % 40);
            auto server =
                std::make_unique<Program>(KESTREL_SERVER_BINARY,
                                          QStringList{"--data", dir_.path() + "/server",
                                                      "--port-offset", QString::number(offset_)} +
                                              extra,
                                          dir_.path());
            if (server->WaitFor("listening"))
                server_ = std::move(server);
            else
                refused = server->output();
        }
        ASSERT_TRUE(server_) << "no free port offset for the server; the last one said:\n"
                             << refused;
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
                (tls_ ? QStringList{"--tls"} : QStringList{}) + extra,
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
    bool tls_ = false;
    std::unique_ptr<Program> server_;
};

// Everything the console does, once on the plain ports as legacy peers use them and once with
// every channel over TLS.
class CliEndToEnd : public CliServer, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        tls_ = GetParam();
        CliServer::SetUp();
    }
};

TEST_P(CliEndToEnd, ChatWhispersAndRosters) {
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

TEST_P(CliEndToEnd, ModerationFromTheConsole) {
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
    // Room settings stay with managers, as in the desktop client's menu.
    bob->Send("/settings 新名字 n 0");
    EXPECT_TRUE(bob->WaitFor("* your level in this room does not allow that"));
    alice->Send("/settings 新名字 n 0");
    EXPECT_TRUE(bob->WaitFor("系统消息: 房间设置成功。房间新名称为：新名字"));
    // Now a host, bob may warn and expel.
    bob->Send("/warn carol 请文明发言");
    EXPECT_TRUE(carol->WaitFor("! 请文明发言"));
    bob->Send("/kick carol 刷屏");
    EXPECT_TRUE(carol->WaitFor("! 你被管理员请出此房间,程序将关闭.\n原因是:刷屏"));
    EXPECT_EQ(carol->WaitForExit(), 3);
    EXPECT_TRUE(alice->WaitFor("被管理员请出此房间.原因是:刷屏"));
}

TEST_P(CliEndToEnd, DuplicateNameAndServerShutdown) {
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

TEST_P(CliEndToEnd, WrongPasswordAndUnknownRoomFail) {
    auto wrong = Client("bob", "nope");
    EXPECT_TRUE(wrong->WaitFor("! 登录没成功，请检查 名称或密码!"));
    EXPECT_EQ(wrong->WaitForExit(), 1);

    auto lost = Client("bob", "pw-bob", {"--room", "没有这个房间"});
    EXPECT_TRUE(lost->WaitFor("* no open room"));
    EXPECT_EQ(lost->WaitForExit(), 1);
}

TEST_P(CliEndToEnd, RegistersANewAccount) {
    auto dave = Client("dave", "pw-dave", {"--register"});
    EXPECT_TRUE(dave->WaitFor("! 注册成功!"));
    EXPECT_TRUE(dave->WaitFor("* in room"));
    dave->Send("/quit");
    EXPECT_EQ(dave->WaitForExit(), 0);
}

} // namespace

TEST_P(CliEndToEnd, WhiteboardSharedThroughTheServer) {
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

    // A receiver applies only the last record of what one read brings: the opening waits until
    // the chess board has been seen on its own.
    alice->Send("/board chess");
    for (Program* p : {bob.get(), carol.get()})
        EXPECT_TRUE(p->WaitFor("board: applied zhongguoxiangqi")) << p->output();
    alice->Send("/board opening");
    for (Program* p : {bob.get(), carol.get()}) {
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

// Every client here shares one address, as an office behind one NAT does: whoever opens the
// whiteboard in whatever order gets the holder's board, and one leaving cuts nobody else off.
TEST_P(CliEndToEnd, ClientsBehindOneAddressShareTheWhiteboardInAnyOrder) {
    auto alice = Client("alice", "pw-alice", {}, "--yes");
    ASSERT_TRUE(alice->WaitFor("* in room"));
    auto bob = Client("bob", "pw-bob");
    ASSERT_TRUE(bob->WaitFor("* in room"));
    auto carol = Client("carol", "pw-carol");
    ASSERT_TRUE(carol->WaitFor("* in room"));
    // The last to enter opens first, the first last.
    for (Program* p : {carol.get(), alice.get()})
        p->Send("/board open");
    alice->Send("/board take");
    for (Program* p : {alice.get(), bob.get(), carol.get()})
        ASSERT_TRUE(p->WaitFor("board: alice holds the right")) << p->output();
    alice->Send("/board add 22 10 20 110 120");
    alice->Send("/board send");
    EXPECT_TRUE(carol->WaitFor("board: applied 250")) << carol->output();
    bob->Send("/board open");
    EXPECT_TRUE(bob->WaitFor("board: applied 250")) << bob->output();

    alice->CloseInput();
    EXPECT_EQ(alice->WaitForExit(), 0);
    for (Program* p : {bob.get(), carol.get()})
        ASSERT_TRUE(p->WaitFor("board: right free")) << p->output();
    bob->Send("/board take");
    ASSERT_TRUE(carol->WaitFor("board: bob holds the right")) << carol->output();
    bob->Send("/board add 23 5 5 50 50");
    bob->Send("/board send");
    ASSERT_TRUE(carol->WaitFor("board: applied 250")) << carol->output();
    carol->Send("/board show");
    EXPECT_TRUE(carol->WaitFor("2 23 5 5 50 50 #f\n")) << carol->output();
}

namespace {

constexpr double kToneHz = 500;
constexpr double kToneSeconds = 2;
// The other pitch, sent by someone without the floor.
constexpr double kIntruderHz = 1500;

// A 16-bit 22050 Hz mono WAV of a sine, as an ordinary recording program writes one; the
// client converts it to the channel's 8 kHz unsigned 8-bit.
void WriteToneWav(const QString& path, double hz, double seconds) {
    constexpr int kRate = 22050;
    const int count = int(seconds * kRate);
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + 2 * count);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(2 * kRate)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(2 * count);
    for (int i = 0; i < count; ++i)
        out << qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * hz * i / kRate)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

// The samples of a WAV the client is writing (empty until it has a valid header).
QByteArray WavSamples(const QString& path) {
    QString error;
    return kestrel::media::ReadWavAsChannelSound(path, &error).value_or(QByteArray());
}

// A tone of at least `toneBytes` has arrived, and silence follows it again.
bool HoldsTone(const QByteArray& samples, int toneBytes) {
    const QByteArray sounded = kestrel::test::SoundedPart(samples);
    return sounded.size() >= toneBytes &&
           samples.indexOf(sounded) + sounded.size() + kestrel::media::kDefaultBlockBytes <
               samples.size();
}

QStringList Pictures(const QString& folder) {
    return QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
}

// Near `expected` in every colour, allowing for the coding's loss.
bool Near(const QColor& seen, const QColor& expected) {
    return std::abs(seen.red() - expected.red()) < 60 &&
           std::abs(seen.green() - expected.green()) < 60 &&
           std::abs(seen.blue() - expected.blue()) < 60;
}

} // namespace

// One client takes the floor and sends a tone from a WAV and the synthetic camera; the others
// write what they hear and see. Someone without the floor sending on the media ports reaches
// nobody.
TEST_P(CliEndToEnd, VoiceAndVideoFromFiles) {
    const QString d = dir_.path();
    WriteToneWav(d + "/tone.wav", kToneHz, kToneSeconds);
    auto alice = Client("alice", "pw-alice",
                        {"--audio-in", d + "/tone.wav", "--audio-out", d + "/alice.wav",
                         "--video-in", "synthetic"});
    ASSERT_TRUE(alice->WaitFor("* in room"));
    auto bob = Client("bob", "pw-bob",
                      {"--audio-out", d + "/bob.wav", "--video-out", d + "/bob-pictures"});
    ASSERT_TRUE(bob->WaitFor("* in room"));
    auto carol =
        Client("carol", "pw-carol",
               {"--audio-in", d + "/tone.wav", "--video-in", "synthetic", "--low-latency"});
    ASSERT_TRUE(carol->WaitFor("* in room"));

    carol->Send("/video on");
    EXPECT_TRUE(carol->WaitFor("! 在发音状态下才能传本地视频"));
    alice->Send("/talk");
    for (Program* p : {alice.get(), bob.get(), carol.get()})
        ASSERT_TRUE(p->WaitFor("voice: alice talks")) << p->output();
    // Asking while alice holds the floor gives carol nothing.
    carol->Send("/talk");

    // Connections from an address with nobody of the room there carry nothing to the room, even
    // while the floor is held. (Behind the holder's own address they would count as the
    // holder's: nothing on those channels tells users apart.)
    const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
    QTcpSocket carolAudio, carolVideo;
    const std::pair<QTcpSocket*, kestrel::Channel> raw[] = {{&carolAudio, kestrel::Channel::Audio},
                                                            {&carolVideo, kestrel::Channel::Video}};
    for (const auto& [socket, channel] : raw) {
        socket->bind(elsewhere);
        socket->connectToHost("127.0.0.1", quint16(kestrel::PortFor(channel, 0, offset_)));
        ASSERT_TRUE(socket->waitForConnected(kProgramWaitMs));
        ASSERT_TRUE(server_->WaitFor(":" + std::to_string(socket->localPort()) +
                                     " waits for its user to enter"))
            << server_->output();
    }
    carolAudio.write(kestrel::test::ToneSamples(kIntruderHz, 1.0, 100));
    QImage magenta(kestrel::media::kFrameWidth, kestrel::media::kFrameHeight,
                   QImage::Format_RGB888);
    magenta.fill(Qt::magenta);
    const auto picture =
        kestrel::media::CreateH263Encoder()->Encode(kestrel::media::ImageToFrame(magenta));
    ASSERT_TRUE(picture);
    for (int i = 0; i < 5; ++i)
        carolVideo.write(*picture);
    ASSERT_TRUE(carolAudio.waitForBytesWritten(kProgramWaitMs));
    ASSERT_TRUE(carolVideo.waitForBytesWritten(kProgramWaitMs));

    alice->Send("/video on");
    const int toneBytes = int(kToneSeconds * kestrel::media::kSampleRate);
    ASSERT_TRUE(kestrel::test::WaitUntil(
        [&] { return HoldsTone(WavSamples(d + "/bob.wav"), toneBytes * 9 / 10); }, kProgramWaitMs))
        << "bob wrote " << WavSamples(d + "/bob.wav").size() << " samples";
    const QByteArray heard = kestrel::test::SoundedPart(WavSamples(d + "/bob.wav"));
    EXPECT_NEAR(kestrel::test::ToneFrequency(heard), kToneHz, kToneHz * 0.01);
    EXPECT_GT(kestrel::test::ToneAmplitude(heard, kToneHz), 30);
    EXPECT_LT(kestrel::test::ToneAmplitude(heard, kIntruderHz), 3);
    // The holder's own sound does not come back to it, nor does carol's.
    EXPECT_EQ(kestrel::test::SoundedPart(WavSamples(d + "/alice.wav")), QByteArray());

    ASSERT_TRUE(kestrel::test::WaitUntil([&] { return Pictures(d + "/bob-pictures").size() >= 5; },
                                         kProgramWaitMs));
    const QStringList pictures = Pictures(d + "/bob-pictures");
    EXPECT_EQ(pictures.first(), "000001.png");
    for (const QString& name : pictures) {
        const QImage shown(d + "/bob-pictures/" + name);
        ASSERT_EQ(shown.size(), QSize(176, 144)) << name.toStdString();
        // The test picture's colour bars, upright and in true colours: white at the top left,
        // red and then blue at the top right, black below the bars.
        EXPECT_TRUE(Near(shown.pixelColor(10, 40), Qt::white)) << name.toStdString();
        EXPECT_TRUE(Near(shown.pixelColor(137, 40), Qt::red)) << name.toStdString();
        EXPECT_TRUE(Near(shown.pixelColor(165, 40), Qt::blue)) << name.toStdString();
        EXPECT_TRUE(Near(shown.pixelColor(3, 140), Qt::black)) << name.toStdString();
    }

    alice->Send("/untalk");
    for (Program* p : {alice.get(), bob.get(), carol.get()})
        EXPECT_TRUE(p->WaitFor("voice: floor free")) << p->output();
    EXPECT_FALSE(carol->Saw("voice: carol talks"));
    for (Program* p : {alice.get(), bob.get(), carol.get()}) {
        p->Send("/quit");
        EXPECT_EQ(p->WaitForExit(), 0) << p->output();
    }
}

// The same voice through the sound system: alice's microphone is the private PulseAudio
// daemon's pipe source, bob plays into its null sink, and the test listens to the sink.
TEST_P(CliEndToEnd, VoiceThroughPulseAudio) {
    kestrel::test::PulseDaemon& pulse = kestrel::test::PulseDaemon::Instance();
    ASSERT_TRUE(pulse.Running()) << pulse.Error().toStdString();
    ASSERT_TRUE(pulse.Error().isEmpty()) << pulse.Error().toStdString();
    auto listening = kestrel::media::QtAudioInput(kestrel::test::PulseDaemon::kLoopSource)();
    QByteArray played;
    QObject::connect(listening.get(), &kestrel::media::AudioInput::blockRecorded,
                     [&](const QByteArray& block) { played += block; });
    kestrel::media::DeviceError error;
    ASSERT_TRUE(listening->Start(kestrel::media::kDefaultBlockBytes, &error))
        << error.text.toStdString();

    auto alice =
        Client("alice", "pw-alice", {"--audio-in-device", kestrel::test::PulseDaemon::kPipeSource});
    ASSERT_TRUE(alice->WaitFor("* in room"));
    auto bob =
        Client("bob", "pw-bob", {"--audio-out-device", kestrel::test::PulseDaemon::kNullSink});
    ASSERT_TRUE(bob->WaitFor("* in room"));
    alice->Send("/talk");
    for (Program* p : {alice.get(), bob.get()})
        ASSERT_TRUE(p->WaitFor("voice: alice talks")) << p->output();
    // The recorder opens the source as the floor comes; the pipe source drops what nobody
    // records.
    ASSERT_TRUE(kestrel::test::WaitUntil(
        [&] { return pulse.RecordersOf(kestrel::test::PulseDaemon::kPipeSource) > 0; },
        kProgramWaitMs));
    // Spoken as a person speaks, kept a little ahead of the source's pace so that it never
    // runs dry (it would fill in silence); a longer tone than judged, as the stream may still
    // be settling as it starts.
    const QByteArray tone = kestrel::test::ToneSamples(kToneHz, kToneSeconds + 1, 100);
    constexpr int kLeadBytes = 2400;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer speaking;
    speaking.setTimerType(Qt::PreciseTimer);
    int spoken = 0;
    const auto speak = [&] {
        const int due = int(sinceStart.elapsed() * kestrel::media::kSampleRate / 1000) + kLeadBytes;
        const QByteArray piece = tone.mid(spoken, std::max(0, due - spoken));
        spoken += int(piece.size());
        EXPECT_TRUE(piece.isEmpty() || pulse.FeedMicrophone(piece));
    };
    QObject::connect(&speaking, &QTimer::timeout, speak);
    speak();
    speaking.start(50);
    const int toneBytes = int(kToneSeconds * kestrel::media::kSampleRate);
    ASSERT_TRUE(
        kestrel::test::WaitUntil([&] { return HoldsTone(played, toneBytes); }, kProgramWaitMs))
        << "heard " << kestrel::test::SoundedPart(played).size() << " of " << played.size()
        << " samples\n"
        << alice->output() << bob->output();
    listening->Stop();
    const QByteArray heard = kestrel::test::SoundedPart(played);
    EXPECT_NEAR(kestrel::test::ToneFrequency(heard), kToneHz, kToneHz * 0.01);
    EXPECT_NEAR(kestrel::test::PeakAmplitude(heard), 100, 5);

    for (Program* p : {alice.get(), bob.get()}) {
        p->Send("/quit");
        EXPECT_EQ(p->WaitForExit(), 0) << p->output();
    }
}

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The "file: NAME NN%" lines printed for `name`.
std::vector<std::string> ProgressLines(const std::string& output, const std::string& name) {
    std::vector<std::string> lines;
    const std::string prefix = "file: " + name + " ";
    for (std::size_t at = output.find(prefix); at != std::string::npos;
         at = output.find(prefix, at + 1))
        lines.push_back(output.substr(at, output.find('\n', at) - at));
    return lines;
}

} // namespace

// A manager shares a document from the console: the other client receives it byte-identical in
// its room folder and prints where; someone without a manager's or host's level may not share.
TEST_P(CliEndToEnd, DocumentSharedFromTheConsole) {
    const QString d = dir_.path();
    // Noise does not compress: the archive is as large as the document, and it goes in many
    // pieces.
    QByteArray document(1 << 20, Qt::Uninitialized);
    QRandomGenerator(12).fillRange(reinterpret_cast<quint32*>(document.data()),
                                   document.size() / 4);
    const QString source = d + "/季度 report.TXT";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();

    auto alice = Client("alice", "pw-alice", {}, "--yes");
    ASSERT_TRUE(alice->WaitFor("* in room"));
    auto bob = Client("bob", "pw-bob", {}, "--yes");
    ASSERT_TRUE(bob->WaitFor("* in room"));

    bob->Send("/share " + source.toStdString());
    EXPECT_TRUE(bob->WaitFor("! 级别不够，此操作被取消！")) << bob->output();
    alice->Send("/share " + (d + "/notes").toStdString());
    EXPECT_TRUE(alice->WaitFor("! 请选择正确文件")) << alice->output();

    alice->Send("/share " + source.toStdString());
    EXPECT_TRUE(alice->WaitFor("? 是要发送这个文件吗?\n季度 report.TXT [yes]")) << alice->output();
    const std::string received = bob->WaitForRestOfLine("file: received ");
    ASSERT_FALSE(received.empty()) << alice->output() << bob->output() << server_->output();
    EXPECT_EQ(received, (d + "/bob/images/00/txt.txt").toStdString());
    EXPECT_EQ(FileBytes(QString::fromStdString(received)), document);

    ASSERT_TRUE(alice->WaitFor("file: 季度 report.TXT 100%")) << alice->output();
    for (const auto& [program, name] :
         {std::pair{alice.get(), "季度 report.TXT"}, std::pair{bob.get(), "txt.txt"}}) {
        const std::vector<std::string> lines = ProgressLines(program->output(), name);
        ASSERT_FALSE(lines.empty()) << program->output();
        EXPECT_LE(lines.size(), 11u) << program->output();
        EXPECT_EQ(lines.back(), "file: " + std::string(name) + " 100%");
    }
    EXPECT_FALSE(alice->Saw("file: received")) << "the sharer is not sent its own file";
}

// The holder of the whiteboard right replaces room picture 7 from a BMP file: the other client
// stores it in its room folder and records it in the picture index.
TEST_P(CliEndToEnd, RoomPictureReplacedFromTheConsole) {
    const QString d = dir_.path();
    QImage picture(41, 30, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    picture.setPixelColor(0, 0, Qt::yellow);
    const QString source = d + "/new picture.bmp";
    ASSERT_TRUE(picture.save(source, "BMP"));

    auto alice = Client("alice", "pw-alice", {}, "--yes");
    ASSERT_TRUE(alice->WaitFor("* in room"));
    auto bob = Client("bob", "pw-bob");
    ASSERT_TRUE(bob->WaitFor("* in room"));
    alice->Send("/board open");
    alice->Send("/board take");
    ASSERT_TRUE(bob->WaitFor("board: alice holds the right")) << bob->output();

    bob->Send("/board picture 7 " + source.toStdString());
    EXPECT_TRUE(bob->WaitFor("! 没白板操作权")) << bob->output();

    alice->Send("/board picture 7 \"" + source.toStdString() + "\"");
    const std::string received = bob->WaitForRestOfLine("file: received ");
    ASSERT_FALSE(received.empty()) << bob->output();
    EXPECT_EQ(received, (d + "/bob/images/00/7.bmp").toStdString());
    EXPECT_EQ(FileBytes(QString::fromStdString(received)), FileBytes(source));
    const QString index = QString::fromLatin1(FileBytes(d + "/bob/images/00/pic.ini"));
    EXPECT_TRUE(QRegularExpression(R"(\[picname\][^[]*\bpic7=[A-Za-z0-9]{12}07,[1-9][0-9]*\s)")
                    .match(index)
                    .hasMatch())
        << index.toStdString();
}

// Forwards each connection on room 0's ports (and the account port) at `proxyOffset` to the
// same port of the server at `serverOffset`, both plus `shift`, keeping every byte that passes
// either way: what someone on the path sees.
class RecordingProxy {
public:
    bool Listen(int proxyOffset, int serverOffset, int shift) {
        using kestrel::Channel;
        for (const Channel channel :
             {Channel::Account, Channel::Text, Channel::Whiteboard, Channel::Audio, Channel::Video,
              Channel::FileUpload, Channel::FileDownload}) {
            const auto target = quint16(kestrel::PortFor(channel, 0, serverOffset) + shift);
            auto& listener = listeners_.emplace_back(std::make_unique<QTcpServer>());
            QTcpServer* server = listener.get();
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server, target] {
                while (QTcpSocket* in = server->nextPendingConnection())
                    Forward(in, target);
            });
            if (!server->listen(QHostAddress::LocalHost,
                                quint16(kestrel::PortFor(channel, 0, proxyOffset) + shift)))
                return false;
        }
        return true;
    }
    const QByteArray& recorded() const { return recorded_; }

private:
    void Forward(QTcpSocket* in, quint16 target) {
        auto* out = new QTcpSocket(in);
        const auto pass = [this](QTcpSocket* from, QTcpSocket* to) {
            // Bytes that come before the server has answered wait in the socket.
            if (to->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray bytes = from->readAll();
            recorded_ += bytes;
            to->write(bytes);
        };
        QObject::connect(in, &QTcpSocket::readyRead, out, [=] { pass(in, out); });
        QObject::connect(out, &QTcpSocket::readyRead, in, [=] { pass(out, in); });
        QObject::connect(out, &QTcpSocket::connected, in, [=] { pass(in, out); });
        QObject::connect(in, &QTcpSocket::disconnected, out, [=] { out->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::disconnected, in, [=] {
            pass(out, in);
            in->disconnectFromHost();
        });
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        out->connectToHost(QHostAddress::LocalHost, target);
    }

    std::vector<std::unique_ptr<QTcpServer>> listeners_;
    QByteArray recorded_;
};

// Only with TLS: certificates, a server without TLS or with nothing else, and what the path sees.
class CliOverTls : public CliServer {
protected:
    void SetUp() override {
        tls_ = true;
        CliServer::SetUp();
    }

    std::string ServerFingerprint() {
        QProcess process;
        process.setProcessEnvironment(TestEnvironment(dir_.path()));
        process.start(KESTREL_SERVER_BINARY,
                      QStringList{"--data", dir_.path() + "/server", "fingerprint"});
        EXPECT_TRUE(process.waitForFinished(kProgramWaitMs));
        return process.readAllStandardOutput().trimmed().toStdString();
    }
};

TEST_F(CliOverTls, ACertificateIsPinnedOrTrustedOnFirstUseAndAChangeIsRefused) {
    const std::string first = ServerFingerprint();
    ASSERT_EQ(first.size(), 7u + 64u) << first;

    auto pinned = Client("alice", "pw-alice", {"--tls-fingerprint", QString::fromStdString(first)});
    EXPECT_TRUE(pinned->WaitFor("* in room")) << pinned->output();
    const std::string wrongPin = "SHA256:" + std::string(64, '0');
    auto mispinned =
        Client("bob", "pw-bob", {"--tls-fingerprint", QString::fromStdString(wrongPin)});
    EXPECT_EQ(mispinned->WaitForExit(), 1);
    EXPECT_TRUE(mispinned->Saw(wrongPin) && mispinned->Saw(first)) << mispinned->output();
    EXPECT_FALSE(mispinned->Saw("* in room"));

    // First use: trusted, and said so with the fingerprint; the next time nothing is said.
    auto carol = Client("carol", "pw-carol");
    EXPECT_TRUE(carol->WaitFor("* in room")) << carol->output();
    EXPECT_TRUE(carol->Saw(first)) << carol->output();
    carol->CloseInput();
    ASSERT_EQ(carol->WaitForExit(), 0);
    auto again = Client("carol", "pw-carol");
    EXPECT_TRUE(again->WaitFor("* in room")) << again->output();
    EXPECT_FALSE(again->Saw(first)) << again->output();
    again->CloseInput();
    ASSERT_EQ(again->WaitForExit(), 0);

    // The server's own certificate is made anew and read again (SIGHUP), at the same host and
    // port offset: carol's client refuses it, showing both.
    ASSERT_TRUE(QDir(dir_.path() + "/server/tls").removeRecursively());
    const std::string second = ServerFingerprint();
    ASSERT_NE(second, first);
    ASSERT_EQ(::kill(pid_t(server_->process().processId()), SIGHUP), 0);
    ASSERT_TRUE(server_->WaitFor("TLS certificate reloaded")) << server_->output();
    auto changed = Client("carol", "pw-carol");
    EXPECT_EQ(changed->WaitForExit(), 1);
    EXPECT_TRUE(changed->Saw(first) && changed->Saw(second)) << changed->output();
    EXPECT_FALSE(changed->Saw("* in room"));
}

TEST_F(CliOverTls, TlsWantedFromAPlainServerFailsAndRequiredTlsShutsPlainPeersOut) {
    StartServer({"--no-tls"});
    auto wanting = Client("alice", "pw-alice");
    EXPECT_EQ(wanting->WaitForExit(), 1);
    EXPECT_TRUE(wanting->Saw("serves no TLS")) << wanting->output();

    StartServer({"--require-tls"});
    tls_ = false;
    auto plain = Client("bob", "pw-bob");
    EXPECT_EQ(plain->WaitForExit(), 1);
    EXPECT_FALSE(plain->Saw("* in room")) << plain->output();
    tls_ = true;
    auto encrypted = Client("alice", "pw-alice");
    EXPECT_TRUE(encrypted->WaitFor("* in room")) << encrypted->output();
}

TEST_F(CliOverTls, ARecordingProxyLearnsNoPasswordChatLineOrRoomPassword) {
    RunServerCommand({"room", "0", "--password", "room-pw-4711"});
    const QByteArray secrets[] = {"pw-alice", "pw-bob", "room-pw-4711", "line-for-the-room-only"};
    // The same run in clear shows the proxy sees the secrets when they pass in clear.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        tls_ = tls;
        RecordingProxy proxy;
        const int shift = tls ? kestrel::kDefaultTlsPortShift : 0;
        int proxyOffset = 0;
        bool listening = false;
        for (int attempt = 0; attempt < 10 && !listening; ++attempt) {
            proxy = RecordingProxy();
            proxyOffset = 25100 + 211 * ((getpid() + attempt * 53) % 40);
            listening = proxyOffset != offset_ && proxy.Listen(proxyOffset, offset_, shift);
        }
        ASSERT_TRUE(listening);
        const QStringList viaProxy{"--port-offset", QString::number(proxyOffset), "--room-password",
                                   "room-pw-4711"};
        auto alice = Client("alice", "pw-alice", viaProxy);
        ASSERT_TRUE(alice->WaitFor("* in room")) << alice->output();
        auto bob = Client("bob", "pw-bob", viaProxy);
        ASSERT_TRUE(bob->WaitFor("* in room")) << bob->output();
        alice->Send("line-for-the-room-only");
        EXPECT_TRUE(bob->WaitFor("alice与所有人说：line-for-the-room-only")) << bob->output();
        for (Program* p : {alice.get(), bob.get()}) {
            p->CloseInput();
            EXPECT_EQ(p->WaitForExit(), 0);
        }
        for (const QByteArray& secret : secrets)
            EXPECT_EQ(proxy.recorded().contains(secret), !tls) << secret.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CliEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Tls" : "Plain");
                         });
