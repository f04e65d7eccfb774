#include "bench/bench_doubles.h"
// A kestrel-server process under the load of many rooms of users: R rooms of U users each log
// in and keep reading; a probe line goes out every 150 ms (to the rooms in turn, from their
// members in turn) and is timed to the last receiver of its room, while a plain TCP echo is
// timed in the same run on the same event loop; every user also chats one line a minute.
// Prints the medians and 99th percentiles side by side, the server's CPU and memory, and
// whether every line reached everybody; then stops the server with everybody in and times how
// long it takes to tell them all and exit.
//
// With --audio 1, the first user of each room also takes the voice floor and talks as a client
// does (800-byte blocks, 8000 bytes a second) to the audio connections of all the others, and
// each block is timed to the last listener that has it whole.
//
//   load_bench [--server PATH] [--rooms R] [--users U] [--seconds S] [--audio 0|1]
//              [--threads N]   (the server's room threads; its default otherwise)
//
// PATH defaults to the kestrel-server built beside this program; give another build's to
// compare two versions on the same machine.
#include "net/record_socket.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/wire_constants.h"
#include "server/core/password.h"
#include "server/store/sqlite_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;
using namespace kestrel::server;
using Clock = std::chrono::steady_clock;

struct Options {
    QString server = QStringLiteral(KESTREL_SERVER_BINARY);
    int rooms = 1;
    int users = 250;
    int seconds = 20;
    bool audio = false;
    int threads = 0; // the server's room threads; 0 leaves its default
};

constexpr int kProbeMs = 150;
// What a client's recorder sends: 800 one-byte samples every 100 ms.
constexpr int kAudioBlockBytes = 800;
constexpr int kAudioBlockMs = 100;
constexpr int kBackgroundTickMs = 100;
constexpr double kLinesPerUserPerMinute = 1.0;
// The server checks at most eight passwords from one address at once and drops the rest.
constexpr int kLoginsInFlight = 8;
const std::string kPassword = "password";
const std::string kProbePrefix = "probe ";

std::optional<Options> ParseOptions(const QStringList& arguments) {
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& key = arguments[i];
        const QString& value = arguments[i + 1];
        bool ok = true;
        if (key == "--server")
            options.server = value;
        else if (key == "--rooms")
            options.rooms = value.toInt(&ok);
        else if (key == "--users")
            options.users = value.toInt(&ok);
        else if (key == "--seconds")
            options.seconds = value.toInt(&ok);
        else if (key == "--audio")
            options.audio = value.toInt(&ok) != 0;
        else if (key == "--threads")
            options.threads = value.toInt(&ok);
        else
            return std::nullopt;
        if (!ok)
            return std::nullopt;
    }
    if (arguments.size() % 2 == 0 || options.rooms < 1 || options.rooms > kRoomCount ||
        options.users < 2 || options.users > kMaxRoomLimit || options.seconds < 1)
        return std::nullopt;
    return options;
}

std::string UserName(int room, int i) {
    return "r" + std::to_string(room) + "u" + std::to_string(i);
}

// The talker of a room comes from an address of its own, so that its audio connection is known
// to be its own; the listeners share 127.0.0.1.
QHostAddress TalkerAddress(int room) {
    return QHostAddress(QStringLiteral("127.0.1.%1").arg(room + 1));
}

struct Percentiles {
    double median = 0, p99 = 0;
    std::size_t count = 0;
};

Percentiles Summarise(std::vector<double> values) {
    Percentiles p;
    p.count = values.size();
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.median = values[values.size() / 2];
    p.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    return p;
}

// CPU seconds (user + system) the process has used so far.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

qint64 RssKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

// The floor under the relay: a bare echo on a thread of its own.
class EchoThread {
public:
    EchoThread() { port_ = bench::StartEcho(thread_); }
    ~EchoThread() {
        thread_->quit();
        thread_->wait();
    }
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
};

// The server as its own process, on a data folder prepared here.
class ServerProcess {
public:
    explicit ServerProcess(const Options& options) : options_(options) {}

    bool Start() {
        InitPasswordHashing();
        const HashCost cheap{1, 8192}; // logins are not what is measured
        {
            SqliteStore store(dir_.path().toStdString());
            if (!store.ok())
                return Fail("store: " + store.error().toStdString());
            const std::string hash = HashPassword(kPassword, cheap);
            for (int room = 0; room < options_.rooms; ++room) {
                for (int i = 0; i < options_.users; ++i) {
                    Account account;
                    account.name = UserName(room, i);
                    account.passwordHash = hash;
                    store.CreateAccount(account);
                }
                RoomSettings settings = store.Rooms()[room];
                settings.limit = kMaxRoomLimit;
                store.SetRoom(room, settings);
            }
        }
        QProcess limit;
        limit.start(options_.server, {"--data", dir_.path(), "limit",
                                      QString::number(std::max(kDefaultServerLimit,
                                                               options_.rooms * options_.users))});
        if (!limit.waitForFinished(30000) || limit.exitCode() != 0)
            return Fail("the limit command failed: " + limit.readAllStandardError().toStdString());

        // The server chooses its own event loop; this program's choice must not leak into it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_NO_GLIB"));
        process_.setProcessEnvironment(environment);
        process_.setStandardErrorFile(QProcess::nullDevice()); // one log line per login
        for (int attempt = 0; attempt < 50; ++attempt) {
            offset_ = 30000 + 211 * ((getpid() + attempt * 37) % 100);
            QStringList arguments{"--data", dir_.path(), "--port-offset", QString::number(offset_)};
            if (options_.threads > 0)
                arguments << "--threads" << QString::number(options_.threads);
            process_.start(options_.server, arguments);
            if (!process_.waitForStarted())
                return Fail("cannot start " + options_.server.toStdString());
            QElapsedTimer waited;
            waited.start();
            while (process_.state() == QProcess::Running && waited.elapsed() < 10000 &&
                   !process_.peek(4096).contains("listening"))
                process_.waitForReadyRead(100);
            if (process_.state() == QProcess::Running && process_.peek(4096).contains("listening"))
                return true;
            process_.kill();
            process_.waitForFinished();
        }
        return Fail("the server did not start listening");
    }

    ~ServerProcess() {
        if (process_.state() == QProcess::Running) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
        }
    }

    int offset() const { return offset_; }
    qint64 pid() const { return process_.processId(); }
    void Terminate() { process_.terminate(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    bool Fail(const std::string& why) {
        std::fprintf(stderr, "load_bench: %s\n", why.c_str());
        return false;
    }

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    int offset_ = 0;
};

struct User {
    int room = 0;
    std::string name;
    std::string fullName;
    std::unique_ptr<QTcpSocket> account;
    RecordDecoder<CdbMsg> accountDecoder;
    CdbMsg accountRecord;
    std::unique_ptr<QTcpSocket> text;
    RecordDecoder<CMsg> decoder;
    CMsg record;
    bool entered = false;
    bool talker = false; // with --audio: the first user of its room
    bool holdsFloor = false;
    std::unique_ptr<QTcpSocket> audio;
    qint64 audioReceived = 0;
    std::size_t nextBlock = 0; // the first audio block not yet whole here
};

struct Probe {
    int room = 0;
    Clock::time_point sent;
    int received = 0;
};

class Load {
public:
    Load(const Options& options, int offset, quint16 echoPort)
        : options_(options), offset_(offset), echoPort_(echoPort) {}
    ~Load() {
        // The sockets close with the users; that is no failure to report.
        for (auto& user : users_) {
            if (user->text)
                QObject::disconnect(user->text.get(), nullptr, nullptr, nullptr);
            if (user->audio)
                QObject::disconnect(user->audio.get(), nullptr, nullptr, nullptr);
        }
    }

    // Logs everybody in and enters them; false on a failure or after a minute.
    bool EnterAll() {
        for (int room = 0; room < options_.rooms; ++room)
            for (int i = 0; i < options_.users; ++i) {
                auto user = std::make_unique<User>();
                user->room = room;
                user->name = UserName(room, i);
                user->talker = options_.audio && i == 0;
                users_.push_back(std::move(user));
            }
        QEventLoop loop;
        done_ = [&loop] { loop.quit(); };
        for (int i = 0; i < kLoginsInFlight && next_ < users_.size(); ++i)
            LogIn(*users_[next_++]);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        done_ = nullptr;
        return entered_ == users_.size() && !failed_;
    }

    struct Result {
        Percentiles relayMs, echoMs;
        std::size_t linesSent = 0, expected = 0, received = 0;
        // With --audio: each block to the last listener of its room, and how many listeners
        // had every block whole by the end.
        Percentiles audioMs;
        std::size_t audioBlocks = 0, listeners = 0, listenersComplete = 0;
    };

    // Gives each room's talker the floor once every audio connection is up; false on a failure
    // or after a minute.
    bool StartAudio() {
        QEventLoop loop;
        done_ = [&loop] { loop.quit(); };
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QTimer check;
        bool asked = false;
        QObject::connect(&check, &QTimer::timeout, [&] {
            const bool connected = std::all_of(users_.begin(), users_.end(), [](const auto& u) {
                return u->audio->state() == QAbstractSocket::ConnectedState;
            });
            if (connected && !asked) {
                asked = true;
                for (auto& user : users_)
                    if (user->talker)
                        AskForFloor(*user);
            }
            if (floorsHeld_ == static_cast<std::size_t>(options_.rooms))
                loop.quit();
        });
        check.start(50);
        loop.exec();
        done_ = nullptr;
        return floorsHeld_ == static_cast<std::size_t>(options_.rooms) && !failed_;
    }

    // Stops the server with everybody in; the users read on, as clients do, until it is gone.
    // The seconds that took.
    double StopServer(ServerProcess& server) {
        stopping_ = true;
        QElapsedTimer took;
        took.start();
        server.Terminate();
        while (server.running() && took.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return took.elapsed() / 1000.0;
    }
    std::size_t stopsReceived() const { return stopsReceived_; }
    std::size_t userCount() const { return users_.size(); }

    // Probes, echoes and background chat for `seconds`, then waits for what is still on its
    // way.
    Result Measure() {
        std::mt19937 random(42);
        QEventLoop loop;
        QTimer probeTimer, backgroundTimer;
        std::size_t probeCount = 0;
        QObject::connect(&probeTimer, &QTimer::timeout, [&] {
            const int room = static_cast<int>(probeCount % options_.rooms);
            const int member = static_cast<int>(probeCount / options_.rooms) % options_.users;
            const int seq = static_cast<int>(probes_.size());
            probes_.push_back({room, Clock::now(), 0});
            Send(*users_[room * options_.users + member], kProbePrefix + std::to_string(seq));
            ++probeCount;
            // The echo goes half a period later, so the two never queue behind each other.
            QTimer::singleShot(kProbeMs / 2, [this] { SendEcho(); });
        });
        double owed = 0;
        const double perTick = kLinesPerUserPerMinute * static_cast<double>(users_.size()) *
                               kBackgroundTickMs / 60000.0;
        std::uniform_int_distribution<std::size_t> anyone(0, users_.size() - 1);
        QObject::connect(&backgroundTimer, &QTimer::timeout, [&] {
            for (owed += perTick; owed >= 1; owed -= 1)
                Send(*users_[anyone(random)], Gbk("大家好，今天的会议改到下午三点，请准时参加。"));
        });
        QTimer audioTimer;
        QObject::connect(&audioTimer, &QTimer::timeout, [this] { SendAudioBlock(); });
        if (options_.audio)
            audioTimer.start(kAudioBlockMs);
        probeTimer.start(kProbeMs);
        backgroundTimer.start(kBackgroundTickMs);
        QTimer::singleShot(options_.seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        probeTimer.stop();
        backgroundTimer.stop();
        audioTimer.stop();
        // Whatever is still under way gets a few seconds to arrive.
        QElapsedTimer drain;
        drain.start();
        while ((received_ < expected_ || ListenersComplete() < Listeners()) &&
               drain.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        Result result;
        result.relayMs = Summarise(relayMs_);
        result.echoMs = Summarise(echoMs_);
        result.linesSent = linesSent_;
        result.expected = expected_;
        result.received = received_;
        result.audioMs = Summarise(audioMs_);
        result.audioBlocks = blockSent_.size();
        result.listeners = Listeners();
        result.listenersComplete = ListenersComplete();
        return result;
    }

    bool ConnectEcho() {
        echo_.connectToHost(QHostAddress::LocalHost, echoPort_);
        echo_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!echo_.waitForConnected(10000))
            return false;
        // As many bytes as a probe line takes on the wire.
        CMsg line = ChatLine(*users_.front(), kProbePrefix + "0");
        echoPayload_ = RecordBytes(line);
        QObject::connect(&echo_, &QTcpSocket::readyRead, [this] {
            echoed_ += echo_.readAll().size();
            if (echoed_ >= echoPayload_.size()) {
                echoed_ -= echoPayload_.size();
                const std::chrono::duration<double, std::milli> took = Clock::now() - echoSent_;
                echoMs_.push_back(took.count());
            }
        });
        return true;
    }

private:
    void LogIn(User& user) {
        user.account = std::make_unique<QTcpSocket>();
        QTcpSocket* socket = user.account.get();
        QObject::connect(socket, &QTcpSocket::connected, [this, &user, socket] {
            CdbMsg login;
            login.code = account::kLogin;
            login.name = user.name;
            login.password = kPassword;
            WriteRecord(*socket, login);
        });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, &user, socket] {
            const QByteArray bytes = socket->readAll();
            user.accountDecoder.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (user.accountDecoder.DecodeNext(user.accountRecord) != DecodeStatus::Ok)
                return;
            if (user.accountRecord.code != account::kLoginAccepted)
                return Failed("login of " + user.name + " refused");
            user.fullName =
                MakeFullName(user.accountRecord.image, user.accountRecord.grade, user.name, "");
            socket->disconnectFromHost();
            Enter(user);
        });
        ConnectFor(user, *socket, Channel::Account);
    }

    void Enter(User& user) {
        user.text = std::make_unique<QTcpSocket>();
        QTcpSocket* socket = user.text.get();
        QObject::connect(socket, &QTcpSocket::connected, [&user, socket] {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            CMsg enter;
            enter.type = "-1";
            enter.from = user.fullName;
            enter.text = "12:00:00";
            WriteRecord(*socket, enter);
        });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, &user] { Read(user); });
        QObject::connect(socket, &QTcpSocket::disconnected, [this, &user] {
            if (!stopping_)
                Failed(user.name + " was disconnected");
        });
        ConnectFor(user, *socket, Channel::Text);
    }

    void Read(User& user) {
        const QByteArray bytes = user.text->readAll();
        user.decoder.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        while (user.decoder.DecodeNext(user.record) == DecodeStatus::Ok) {
            Handle(user, user.record);
            user.record = CMsg();
        }
    }

    void ConnectFor(const User& user, QTcpSocket& socket, Channel channel) {
        if (user.talker)
            socket.bind(TalkerAddress(user.room));
        socket.connectToHost(QHostAddress::LocalHost,
                             static_cast<quint16>(PortFor(channel, user.room, offset_)));
    }

    void OpenAudio(User& user) {
        user.audio = std::make_unique<QTcpSocket>();
        QTcpSocket* socket = user.audio.get();
        QObject::connect(socket, &QTcpSocket::connected,
                         [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, &user] { ReadAudio(user); });
        QObject::connect(socket, &QTcpSocket::disconnected,
                         [this, &user] { Failed(user.name + "'s audio was disconnected"); });
        ConnectFor(user, *socket, Channel::Audio);
    }

    void AskForFloor(User& user) {
        CMsg ask;
        ask.SetCommandHeader(user.fullName, 0, command::kFloorRequest);
        WriteRecord(*user.text, ask);
        user.text->flush();
    }

    void SendAudioBlock() {
        const std::size_t block = blockSent_.size();
        blockSent_.push_back(Clock::now());
        blockDone_.push_back(0);
        const QByteArray samples(kAudioBlockBytes, static_cast<char>(0x80 + block % 64));
        for (auto& user : users_)
            if (user->talker)
                user->audio->write(samples);
    }

    void ReadAudio(User& user) {
        user.audioReceived += user.audio->readAll().size();
        while (user.nextBlock < blockSent_.size() &&
               user.audioReceived >= static_cast<qint64>(user.nextBlock + 1) * kAudioBlockBytes) {
            // Every room's talker sends block k at the same moment.
            if (++blockDone_[user.nextBlock] == Listeners()) {
                const std::chrono::duration<double, std::milli> took =
                    Clock::now() - blockSent_[user.nextBlock];
                audioMs_.push_back(took.count());
            }
            ++user.nextBlock;
        }
    }

    std::size_t Listeners() const {
        return options_.audio ? users_.size() - static_cast<std::size_t>(options_.rooms) : 0;
    }

    std::size_t ListenersComplete() const {
        return static_cast<std::size_t>(
            std::count_if(users_.begin(), users_.end(), [this](const auto& user) {
                return !user->talker && user->audio && user->nextBlock == blockSent_.size();
            }));
    }

    void Handle(User& user, const CMsg& record) {
        if (!user.entered && record.type == "-1" && BareName(record.from) == user.name) {
            user.entered = true;
            // As a client does: the audio channel opens with the text channel.
            if (options_.audio)
                OpenAudio(user);
            user.account.reset();
            if (++entered_ == users_.size())
                done_();
            else if (next_ < users_.size())
                LogIn(*users_[next_++]);
            return;
        }
        if (stopping_ && CMsg(record).ParseHeader().command == command::kServerStops) {
            ++stopsReceived_;
            return;
        }
        if (user.talker && !user.holdsFloor &&
            record.header[kHeaderCommandOffset] == command::kFloorGranted) {
            user.holdsFloor = true;
            ++floorsHeld_;
            return;
        }
        if (record.type != "3")
            return;
        ++received_;
        if (record.text.rfind(kProbePrefix, 0) != 0)
            return;
        const std::size_t seq = std::stoul(record.text.substr(kProbePrefix.size()));
        Probe& probe = probes_.at(seq);
        if (++probe.received == options_.users) {
            const std::chrono::duration<double, std::milli> took = Clock::now() - probe.sent;
            relayMs_.push_back(took.count());
        }
    }

    static CMsg ChatLine(const User& from, const std::string& text) {
        CMsg line;
        line.type = "3";
        line.from = from.fullName;
        line.to = Gbk("所有人");
        line.text = text;
        line.clr = "0,0,255";
        return line;
    }

    void Send(User& from, const std::string& text) {
        WriteRecord(*from.text, ChatLine(from, text));
        from.text->flush();
        ++linesSent_;
        expected_ += static_cast<std::size_t>(options_.users);
    }

    void SendEcho() {
        echoSent_ = Clock::now();
        echo_.write(echoPayload_);
        echo_.flush();
    }

    void Failed(const std::string& why) {
        if (!failed_)
            std::fprintf(stderr, "load_bench: %s\n", why.c_str());
        failed_ = true;
        if (done_)
            done_();
    }

    Options options_;
    int offset_;
    quint16 echoPort_;
    std::vector<std::unique_ptr<User>> users_;
    std::size_t next_ = 0, entered_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    std::size_t stopsReceived_ = 0;
    std::function<void()> done_;
    std::vector<Probe> probes_;
    std::vector<double> relayMs_, echoMs_;
    std::size_t linesSent_ = 0, expected_ = 0, received_ = 0;
    std::size_t floorsHeld_ = 0;
    std::vector<Clock::time_point> blockSent_;
    std::vector<std::size_t> blockDone_;
    std::vector<double> audioMs_;
    QTcpSocket echo_;
    QByteArray echoPayload_;
    qint64 echoed_ = 0;
    Clock::time_point echoSent_;
};

} // namespace

int main(int argc, char** argv) {
    // This side's many sockets should cost it little; the server picks its own event loop.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = ParseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: load_bench [--server PATH] [--rooms 1-10] [--users 2-250] "
                             "[--seconds S] [--audio 0|1] [--threads 1-10]\n");
        return 2;
    }
    EchoThread echo;
    ServerProcess server(*options);
    if (!server.Start())
        return 1;
    const qint64 idleRss = RssKiB(server.pid());
    Load load(*options, server.offset(), echo.port());
    QElapsedTimer entering;
    entering.start();
    if (!load.EnterAll()) {
        std::fprintf(stderr, "load_bench: not everybody entered within a minute\n");
        return 1;
    }
    if (options->audio && !load.StartAudio()) {
        std::fprintf(stderr, "load_bench: the talkers did not get the floor within a minute\n");
        return 1;
    }
    if (!load.ConnectEcho()) {
        std::fprintf(stderr, "load_bench: no echo server\n");
        return 1;
    }
    const qint64 users = static_cast<qint64>(options->rooms) * options->users;
    std::printf("%d x %d users entered in %.1f s; server RSS %lld KiB idle, %.1f KiB per user\n",
                options->rooms, options->users, entering.elapsed() / 1000.0,
                static_cast<long long>(idleRss),
                static_cast<double>(RssKiB(server.pid()) - idleRss) / static_cast<double>(users));
    const double cpuBefore = CpuSeconds(server.pid());
    const double ownCpuBefore = CpuSeconds(QCoreApplication::applicationPid());
    QElapsedTimer measured;
    measured.start();
    const Load::Result result = load.Measure();
    const double wall = measured.elapsed() / 1000.0;
    const double cpu = CpuSeconds(server.pid()) - cpuBefore;
    const double ownCpu = CpuSeconds(QCoreApplication::applicationPid()) - ownCpuBefore;
    std::printf("relay to the last receiver: median %.2f ms, p99 %.2f ms (%zu probes)\n",
                result.relayMs.median, result.relayMs.p99, result.relayMs.count);
    std::printf("TCP echo:                   median %.2f ms, p99 %.2f ms (%zu round trips)\n",
                result.echoMs.median, result.echoMs.p99, result.echoMs.count);
    if (result.echoMs.median > 0 && result.echoMs.p99 > 0)
        std::printf("relay / echo:               median %.1fx, p99 %.1fx\n",
                    result.relayMs.median / result.echoMs.median,
                    result.relayMs.p99 / result.echoMs.p99);
    std::printf("server CPU %.1f %% of a core for %.1f lines/s; %.1f us per delivered copy\n",
                100.0 * cpu / wall, static_cast<double>(result.linesSent) / wall,
                result.received > 0 ? 1e6 * cpu / static_cast<double>(result.received) : 0.0);
    // Its readers share the machine with the server; near a whole core, they add to the times.
    std::printf("load generator CPU %.1f %% of a core\n", 100.0 * ownCpu / wall);
    std::printf("deliveries: %zu of %zu (%zu lost)\n", result.received, result.expected,
                result.expected - std::min(result.expected, result.received));
    if (options->audio) {
        std::printf("audio: %d talker(s), %zu blocks of %d bytes each to %zu listeners\n",
                    options->rooms, result.audioBlocks, kAudioBlockBytes, result.listeners);
        std::printf("audio block to the last listener: median %.2f ms, p99 %.2f ms (%zu blocks)\n",
                    result.audioMs.median, result.audioMs.p99, result.audioMs.count);
        std::printf("listeners with every block: %zu of %zu\n", result.listenersComplete,
                    result.listeners);
    }
    std::printf("server RSS after the run %lld KiB\n",
                static_cast<long long>(RssKiB(server.pid())));
    const double stopSeconds = load.StopServer(server);
    std::printf("shutdown: server gone %.2f s after SIGTERM; %zu of %zu users told it stops\n",
                stopSeconds, load.stopsReceived(), load.userCount());
    return 0;
}
