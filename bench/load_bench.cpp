#include "bench/bench_doubles.h"
#include "bench/client_stream.h"
#include "bench/figures.h"
#include "bench/server_process.h"
// A kestrel-server process under the load of many rooms of users: R rooms of U users each log
// in and keep reading; a probe line goes out every 150 ms (to the rooms in turn, from their
// members in turn) and is timed to the last receiver of its room, while a plain TCP echo is
// timed in the same run; every user also chats one line a minute. Prints the medians and 99th
// percentiles side by side, the server's CPU and memory, and whether every line reached
// everybody; then stops the server with everybody in and times how long it takes to tell them
// all and exit. A summary block at the end holds every figure the server's goals name.
//
// With --audio 1, the first user of each room also takes the voice floor and talks as a client
// does (800-byte blocks, 8000 bytes a second) to the audio connections of all the others, and
// each block is timed to the last listener that has it whole.
//
// Users log in and enter on a Qt event loop; what is measured runs without one, so that this
// program's own queueing stays out of the figures: the users' connections are read on epoll by
// a few reader threads (all users of a room on one, which takes a probe's time when the last of
// them has read it), the lines and sound go out from a sender thread at their due times, and the
// echo is timed on a thread of its own that does nothing else.
//
// With --tls on, every connection goes to the server's TLS ports instead: the login over TLS,
// then the text (and audio) connections over TLS, each opening with the login's session token.
// With --tls compare, the same load runs twice, each on a fresh server, first on the plain
// ports and then on the TLS ports, and the figures stand side by side; then full TLS handshakes
// against the account port are timed in the server's CPU, beside one password check at the
// server's default cost.
//
//   load_bench [--server PATH] [--rooms R] [--users U] [--seconds S] [--audio 0|1]
//              [--tls off|on|compare]
//              [--threads N]   (the server's room threads; its default otherwise)
//              [--readers N]   (this program's reader threads; one per core by default)
//
// PATH defaults to the kestrel-server built beside this program; give another build's to
// compare two versions on the same machine.
#include "net/record_socket.h"
#include "net/tls_socket.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/session_token.h"
#include "protocol/core/wire_constants.h"
#include "server/core/password.h"
#include "server/store/sqlite_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <random>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;
using namespace kestrel::server;
using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::LoadAverage;
using bench::Percentiles;
using bench::Summarise;

struct Options {
    QString server = QStringLiteral(KESTREL_SERVER_BINARY);
    int rooms = 1;
    int users = 250;
    int seconds = 20;
    bool audio = false;
    // Off: plain ports. On: every connection on the TLS ports. Compare: a plain run, then the
    // same over TLS, side by side with the cost of a handshake and of a login's password check.
    enum class Tls { Off, On, Compare } tls = Tls::Off;
    int threads = 0; // the server's room threads; 0 leaves its default
    // This program's reader threads; each reads whole rooms.
    int readers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
};

constexpr int kProbeMs = 150;
// What a client's recorder sends: 800 one-byte samples every 100 ms.
constexpr int kAudioBlockBytes = 800;
constexpr int kAudioBlockMs = 100;
constexpr int kBackgroundTickMs = 100;
constexpr double kLinesPerUserPerMinute = 1.0;
// The server checks at most eight passwords from one address at once and drops the rest.
constexpr int kLoginsInFlight = 8;
// Entering is not measured; over TLS on a busy machine, 2 500 users take most of a minute.
constexpr std::chrono::milliseconds kEnterLimit{180000};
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
        else if (key == "--tls") {
            ok = value == "off" || value == "on" || value == "compare";
            options.tls = value == "on"        ? Options::Tls::On
                          : value == "compare" ? Options::Tls::Compare
                                               : Options::Tls::Off;
        } else if (key == "--threads")
            options.threads = value.toInt(&ok);
        else if (key == "--readers") {
            options.readers = value.toInt(&ok);
            ok = ok && options.readers > 0;
        } else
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
class LoadServer {
public:
    explicit LoadServer(const Options& options) : options_(options) {}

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
        limit.setProcessEnvironment(bench::ServerEnvironment());
        limit.start(options_.server, {"--data", dir_.path(), "limit",
                                      QString::number(std::max(kDefaultServerLimit,
                                                               options_.rooms * options_.users))});
        if (!limit.waitForFinished(30000) || limit.exitCode() != 0)
            return Fail("the limit command failed: " + limit.readAllStandardError().toStdString());

        QStringList arguments{"--data", dir_.path()};
        if (options_.threads > 0)
            arguments << "--threads" << QString::number(options_.threads);
        std::string error;
        // No log: it has a line per login.
        return process_.Start(options_.server, arguments, bench::ServerEnvironment(), {}, &error) ||
               Fail(error);
    }

    int offset() const { return process_.offset(); }
    qint64 pid() const { return process_.pid(); }
    void Terminate() { process_.Terminate(); }
    bool running() const { return process_.running(); }

private:
    bool Fail(const std::string& why) {
        std::fprintf(stderr, "load_bench: %s\n", why.c_str());
        return false;
    }

    Options options_;
    QTemporaryDir dir_;
    bench::ServerProcess process_;
};

struct User {
    int room = 0;
    std::string name;
    std::string fullName;
    bool talker = false; // with --audio: the first user of its room
    // While logging in and entering, on the Qt event loop.
    std::unique_ptr<QTcpSocket> account;
    // Over TLS: the account channel's bytes until it is known whether a session token leads.
    std::string accountHead;
    bool tokenSettled = false;
    std::optional<SessionToken> token;
    RecordDecoder<CdbMsg> accountDecoder;
    CdbMsg accountRecord;
    // The text channel is read on the event loop until the user is in.
    std::unique_ptr<QSocketNotifier> textReady;
    bool entered = false;
    bool holdsFloor = false;
    // The user's connections, and the decoder with whatever the text connection has read; while
    // measured, read on its room's reader thread and written from the sender thread.
    std::unique_ptr<bench::ClientStream> text;
    std::unique_ptr<bench::ClientStream> audio;
    RecordDecoder<CMsg> decoder;
    CMsg record;
    qint64 audioReceived = 0;
    // The first audio block not yet whole here; read from the main thread while measuring.
    std::atomic<std::size_t> nextBlock{0};
};

// The users as clients: each logs in, enters its room, opens its audio connection with --audio
// and its room's talker takes the floor, all on this thread's event loop. Over TLS every
// connection goes to the TLS port beside the plain one, and those after the login open with the
// session token the login handed out.
class Setup {
public:
    // `tls` null: every connection on the plain ports.
    Setup(const Options& options, int offset, const TlsContext* tls)
        : options_(options), offset_(offset), tls_(tls) {}

    // Logs everybody in and enters them; false on a failure or after kEnterLimit.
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
        QTimer::singleShot(kEnterLimit, &loop, &QEventLoop::quit);
        loop.exec();
        done_ = nullptr;
        return entered_ == users_.size() && !failed_;
    }

    // Gives each room's talker the floor (every audio connection is up once all have entered);
    // false on a failure or after a minute.
    bool StartAudio() {
        QEventLoop loop;
        done_ = [&loop] { loop.quit(); };
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        for (auto& user : users_)
            if (user->talker)
                AskForFloor(*user);
        if (floorsHeld_ < static_cast<std::size_t>(options_.rooms) && !failed_)
            loop.exec();
        done_ = nullptr;
        return floorsHeld_ == static_cast<std::size_t>(options_.rooms) && !failed_;
    }

    // The connections leave the event loop, each with what its decoder holds.
    std::vector<std::unique_ptr<User>> HandOver() {
        for (auto& user : users_)
            user->textReady.reset();
        return std::move(users_);
    }

    // How many logins handed out a session token.
    std::size_t Tokens() const { return tokens_; }

private:
    quint16 Port(Channel channel, int room) const {
        return static_cast<quint16>(PortFor(channel, room, offset_) +
                                    (tls_ ? kDefaultTlsPortShift : 0));
    }

    // On plain ports the server tells a talker's audio connection by its address; over TLS the
    // token says whose a connection is.
    QHostAddress From(const User& user) const {
        return user.talker && !tls_ ? TalkerAddress(user.room) : QHostAddress();
    }

    // What a connection after the login sends first.
    static std::string Opening(const User& user) {
        return user.token ? EncodeSessionToken(*user.token) : std::string();
    }

    void LogIn(User& user) {
        user.account = tls_ ? std::unique_ptr<QTcpSocket>(std::make_unique<TlsSocket>(*tls_))
                            : std::make_unique<QTcpSocket>();
        QTcpSocket* socket = user.account.get();
        QObject::connect(socket, &QTcpSocket::connected, [&user, socket] {
            CdbMsg login;
            login.code = account::kLogin;
            login.name = user.name;
            login.password = kPassword;
            WriteRecord(*socket, login);
        });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, &user] { ReadAccount(user); });
        if (tls_) {
            static_cast<TlsSocket*>(socket)->ConnectEncrypted(QStringLiteral("127.0.0.1"),
                                                              Port(Channel::Account, 0));
            return;
        }
        if (user.talker)
            socket->bind(TalkerAddress(user.room));
        socket->connectToHost(QHostAddress::LocalHost, Port(Channel::Account, 0));
    }

    void ReadAccount(User& user) {
        const QByteArray bytes = user.account->readAll();
        if (tls_ && !user.tokenSettled) {
            user.accountHead.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            SessionToken token{};
            const TokenRead read = ReadSessionToken(user.accountHead, &token);
            if (read == TokenRead::NeedMore)
                return;
            if (read == TokenRead::Token) {
                user.token = token;
                user.accountHead.erase(0, kSessionTokenRecordBytes);
                ++tokens_;
            }
            user.tokenSettled = true;
            user.accountDecoder.Append(user.accountHead.data(), user.accountHead.size());
            user.accountHead.clear();
        } else {
            user.accountDecoder.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        if (user.accountDecoder.DecodeNext(user.accountRecord) != DecodeStatus::Ok)
            return;
        if (user.accountRecord.code != account::kLoginAccepted)
            return Failed("login of " + user.name + " refused");
        user.fullName =
            MakeFullName(user.accountRecord.image, user.accountRecord.grade, user.name, "");
        user.account->disconnectFromHost();
        Enter(user);
    }

    void Enter(User& user) {
        std::string error;
        user.text = bench::ClientStream::Open(Port(Channel::Text, user.room), From(user),
                                              tls_ ? tls_->get() : nullptr, &error);
        if (!user.text)
            return Failed(user.name + "'s text connection: " + error);
        CMsg enter;
        enter.type = "-1";
        enter.from = user.fullName;
        enter.text = "12:00:00";
        const std::string bytes = Opening(user) + EncodeRecord(enter);
        if (!user.text->WriteAll(bytes.data(), bytes.size()))
            return Failed("cannot send " + user.name + "'s enter record");
        user.textReady = std::make_unique<QSocketNotifier>(user.text->fd(), QSocketNotifier::Read);
        QObject::connect(user.textReady.get(), &QSocketNotifier::activated,
                         [this, &user] { Read(user); });
    }

    void Read(User& user) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = user.text->Read(buffer, sizeof buffer);
            if (got == bench::ClientStream::kWouldBlock)
                break;
            if (got == bench::ClientStream::kClosed) {
                user.textReady->setEnabled(false);
                return Failed(user.name + " was disconnected");
            }
            user.decoder.Append(buffer, static_cast<std::size_t>(got));
        }
        while (user.decoder.DecodeNext(user.record) == DecodeStatus::Ok) {
            Handle(user, user.record);
            user.record = CMsg();
        }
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
        if (user.talker && !user.holdsFloor &&
            record.header[kHeaderCommandOffset] == command::kFloorGranted) {
            user.holdsFloor = true;
            if (++floorsHeld_ == static_cast<std::size_t>(options_.rooms) && done_)
                done_();
        }
    }

    void OpenAudio(User& user) {
        std::string error;
        user.audio = bench::ClientStream::Open(Port(Channel::Audio, user.room), From(user),
                                               tls_ ? tls_->get() : nullptr, &error);
        if (!user.audio)
            return Failed(user.name + "'s audio connection: " + error);
        const std::string opening = Opening(user);
        if (!opening.empty() && !user.audio->WriteAll(opening.data(), opening.size()))
            Failed("cannot open " + user.name + "'s audio connection with its token");
    }

    void AskForFloor(User& user) {
        CMsg ask;
        ask.SetCommandHeader(user.fullName, 0, command::kFloorRequest);
        const std::string bytes = EncodeRecord(ask);
        if (!user.text->WriteAll(bytes.data(), bytes.size()))
            Failed("cannot send " + user.name + "'s floor request");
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
    const TlsContext* tls_;
    std::vector<std::unique_ptr<User>> users_;
    std::size_t next_ = 0, entered_ = 0, tokens_ = 0;
    bool failed_ = false;
    std::size_t floorsHeld_ = 0;
    std::function<void()> done_;
};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void SleepUntil(Clock::time_point when) {
    std::this_thread::sleep_until(when);
}

CMsg ChatLine(const User& from, const std::string& text) {
    CMsg line;
    line.type = "3";
    line.from = from.fullName;
    line.to = Gbk("所有人");
    line.text = text;
    line.clr = "0,0,255";
    return line;
}

// The measured run: reader threads, a sender thread and an echo thread, no event loop.
class Traffic {
public:
    struct Result {
        Percentiles relayMs, echoMs;
        std::size_t linesSent = 0, expected = 0, received = 0;
        // With --audio: each block to the last listener of its room, and how many listeners
        // had every block whole by the end.
        Percentiles audioMs;
        std::size_t audioBlocks = 0, listeners = 0, listenersComplete = 0;
        // What this program's reader threads and sender thread cost, in CPU seconds.
        double readersCpu = 0, senderCpu = 0, echoCpu = 0;
    };

    Traffic(const Options& options, std::vector<std::unique_ptr<User>> users, quint16 echoPort)
        : options_(options), users_(std::move(users)), echoPort_(echoPort),
          probes_(static_cast<std::size_t>(options.seconds) * 1000 / kProbeMs + 16),
          blockSent_(static_cast<std::size_t>(options.seconds) * 1000 / kAudioBlockMs + 16),
          blockDone_(blockSent_.size()) {
        const int readers = std::clamp(options.readers, 1, options.rooms);
        for (int r = 0; r < readers; ++r)
            readers_.push_back(std::make_unique<Reader>(*this));
        for (auto& user : users_) {
            Reader& reader = *readers_[static_cast<std::size_t>(user->room % readers)];
            reader.Watch(*user, *user->text, false);
            if (user->audio)
                reader.Watch(*user, *user->audio, true);
        }
        for (auto& reader : readers_)
            reader->Start();
    }

    ~Traffic() {
        for (auto& reader : readers_)
            reader->Stop();
    }

    bool failed() const {
        return std::any_of(readers_.begin(), readers_.end(),
                           [](const auto& reader) { return reader->failed(); });
    }

    // Probes, echoes, background chat (and sound) for `seconds`, then waits for what is still
    // on its way.
    Result Measure() {
        const double readersBefore = ReadersCpu();
        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(kProbeMs);
        const Clock::time_point end = start + std::chrono::seconds(options_.seconds);
        std::vector<double> echoMs;
        double echoCpu = 0;
        std::thread echo([&] { echoMs = TimeEcho(start, end, &echoCpu); });
        double senderCpu = 0;
        std::thread sender([&] { senderCpu = Send(start, end); });
        sender.join();
        echo.join();
        // Whatever is still under way gets a few seconds to arrive.
        const Clock::time_point drain = Clock::now() + std::chrono::seconds(5);
        while ((Received() < expected_ || ListenersComplete() < Listeners()) &&
               Clock::now() < drain && !failed())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Result result;
        std::vector<double> relayMs, audioMs;
        for (const auto& reader : readers_)
            reader->Collect(relayMs, audioMs);
        result.relayMs = Summarise(relayMs);
        result.echoMs = Summarise(echoMs);
        result.linesSent = linesSent_;
        result.expected = expected_;
        result.received = Received();
        result.audioMs = Summarise(audioMs);
        result.audioBlocks = blocksSent_.load();
        result.listeners = Listeners();
        result.listenersComplete = ListenersComplete();
        result.readersCpu = ReadersCpu() - readersBefore;
        result.senderCpu = senderCpu;
        result.echoCpu = echoCpu;
        return result;
    }

    // Stops the server with everybody in; the users read on, as clients do, until it is gone
    // and everybody has been told or a few seconds have passed. The seconds that took.
    double StopServer(LoadServer& server) {
        stopping_ = true;
        QElapsedTimer took;
        took.start();
        server.Terminate();
        while (server.running() && took.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const double seconds = took.elapsed() / 1000.0;
        const Clock::time_point wait = Clock::now() + std::chrono::seconds(2);
        while (StopsReceived() < users_.size() && Clock::now() < wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return seconds;
    }

    std::size_t StopsReceived() const {
        std::size_t sum = 0;
        for (const auto& reader : readers_)
            sum += reader->stops();
        return sum;
    }
    std::size_t userCount() const { return users_.size(); }

private:
    struct ProbeSlot {
        std::atomic<std::int64_t> sentNs{0};
        int received = 0; // counted on its room's reader thread only
    };

    // Reads the connections of its rooms on epoll.
    class Reader {
    public:
        explicit Reader(Traffic& traffic) : traffic_(traffic), epoll_(epoll_create1(0)) {}
        ~Reader() { ::close(epoll_); }

        void Watch(User& user, bench::ClientStream& stream, bool audio) {
            endpoints_.push_back(std::make_unique<Endpoint>(Endpoint{&user, &stream, audio}));
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = endpoints_.back().get();
            epoll_ctl(epoll_, EPOLL_CTL_ADD, stream.fd(), &event);
            if (!audio)
                Drain(*endpoints_.back(), true); // what the socket had read before
        }
        void Start() {
            thread_ = std::thread([this] { Run(); });
        }
        void Stop() {
            stop_ = true;
            if (thread_.joinable())
                thread_.join();
        }
        // The figures so far; call after the run has ended.
        void Collect(std::vector<double>& relayMs, std::vector<double>& audioMs) {
            const std::lock_guard<std::mutex> lock(mutex_);
            relayMs.insert(relayMs.end(), relayMs_.begin(), relayMs_.end());
            audioMs.insert(audioMs.end(), audioMs_.begin(), audioMs_.end());
        }
        std::size_t received() const { return received_; }
        std::size_t stops() const { return stops_; }
        double cpu() const { return cpu_; }
        bool failed() const { return failed_; }

    private:
        struct Endpoint {
            User* user;
            bench::ClientStream* stream;
            bool audio;
        };

        void Run() {
            std::vector<epoll_event> ready(256);
            while (!stop_) {
                const int count =
                    epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 50);
                for (int i = 0; i < count; ++i)
                    Drain(*static_cast<Endpoint*>(ready[static_cast<std::size_t>(i)].data.ptr),
                          false);
                cpu_ = ThreadCpuSeconds();
            }
        }

        void Drain(Endpoint& endpoint, bool onlyDecoded) {
            User& user = *endpoint.user;
            for (;;) {
                if (!endpoint.audio) {
                    while (user.decoder.DecodeNext(user.record) == DecodeStatus::Ok) {
                        Handle(user.record);
                        user.record = CMsg();
                    }
                }
                if (onlyDecoded)
                    return;
                const ssize_t got = endpoint.stream->Read(buffer_, sizeof buffer_);
                if (got > 0) {
                    if (endpoint.audio && !user.talker)
                        AddSound(user, got);
                    else
                        user.decoder.Append(buffer_, static_cast<std::size_t>(got));
                    continue;
                }
                if (got == bench::ClientStream::kWouldBlock)
                    return;
                // Closed: as a client, close this side too; no failure once the server is
                // told to stop.
                epoll_ctl(epoll_, EPOLL_CTL_DEL, endpoint.stream->fd(), nullptr);
                endpoint.stream->Close();
                if (!traffic_.stopping_ && !failed_) {
                    failed_ = true;
                    std::fprintf(stderr, "load_bench: %s%s was disconnected\n", user.name.c_str(),
                                 endpoint.audio ? "'s audio" : "");
                }
                return;
            }
        }

        void Handle(CMsg& record) {
            if (traffic_.stopping_ && record.ParseHeader().command == command::kServerStops) {
                ++stops_;
                return;
            }
            if (record.type != "3")
                return;
            ++received_;
            if (record.text.rfind(kProbePrefix, 0) != 0)
                return;
            const std::size_t seq = std::stoul(record.text.substr(kProbePrefix.size()));
            ProbeSlot& probe = traffic_.probes_.at(seq);
            if (++probe.received == traffic_.options_.users) {
                const double ms = static_cast<double>(NowNs() - probe.sentNs.load()) / 1e6;
                const std::lock_guard<std::mutex> lock(mutex_);
                relayMs_.push_back(ms);
            }
        }

        void AddSound(User& user, ssize_t bytes) {
            user.audioReceived += bytes;
            const std::size_t sent = traffic_.blocksSent_.load();
            while (user.nextBlock < sent &&
                   user.audioReceived >=
                       static_cast<qint64>(user.nextBlock + 1) * kAudioBlockBytes) {
                // Every room's talker sends block k at the same moment.
                if (++traffic_.blockDone_[user.nextBlock] == traffic_.Listeners()) {
                    const double ms =
                        static_cast<double>(NowNs() - traffic_.blockSent_[user.nextBlock].load()) /
                        1e6;
                    const std::lock_guard<std::mutex> lock(mutex_);
                    audioMs_.push_back(ms);
                }
                ++user.nextBlock;
            }
        }

        Traffic& traffic_;
        int epoll_;
        std::vector<std::unique_ptr<Endpoint>> endpoints_;
        std::thread thread_;
        std::atomic<bool> stop_{false};
        std::atomic<bool> failed_{false};
        std::atomic<std::size_t> received_{0}, stops_{0};
        std::atomic<double> cpu_{0};
        std::mutex mutex_;
        std::vector<double> relayMs_, audioMs_;
        char buffer_[64 * 1024];
    };

    // Sends the probes, the background chat and the sound at their due times; its CPU seconds.
    double Send(Clock::time_point start, Clock::time_point end) {
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> anyone(0, users_.size() - 1);
        const std::string background = Gbk("大家好，今天的会议改到下午三点，请准时参加。");
        const double perTick = kLinesPerUserPerMinute * static_cast<double>(users_.size()) *
                               kBackgroundTickMs / 60000.0;
        const double cpuBefore = ThreadCpuSeconds();
        double owed = 0;
        Clock::time_point nextProbe = start, nextTick = start, nextBlock = start;
        std::size_t probeCount = 0;
        const auto line = [this](User& from, const std::string& text) {
            const std::string bytes = EncodeRecord(ChatLine(from, text));
            if (!from.text->WriteAll(bytes.data(), bytes.size()))
                std::fprintf(stderr, "load_bench: cannot send %s's line\n", from.name.c_str());
            ++linesSent_;
            expected_ += static_cast<std::size_t>(options_.users);
        };
        for (;;) {
            const Clock::time_point next =
                std::min({nextProbe, nextTick, options_.audio ? nextBlock : end});
            if (next >= end)
                break;
            SleepUntil(next);
            if (Clock::now() >= nextProbe && probeCount < probes_.size()) {
                const int room = static_cast<int>(probeCount % options_.rooms);
                const int member = static_cast<int>(probeCount / options_.rooms) % options_.users;
                probes_[probeCount].sentNs = NowNs();
                line(*users_[static_cast<std::size_t>(room * options_.users + member)],
                     kProbePrefix + std::to_string(probeCount));
                ++probeCount;
                nextProbe += std::chrono::milliseconds(kProbeMs);
            }
            if (Clock::now() >= nextTick) {
                for (owed += perTick; owed >= 1; owed -= 1)
                    line(*users_[anyone(random)], background);
                nextTick += std::chrono::milliseconds(kBackgroundTickMs);
            }
            if (options_.audio && Clock::now() >= nextBlock) {
                SendBlock();
                nextBlock += std::chrono::milliseconds(kAudioBlockMs);
            }
        }
        return ThreadCpuSeconds() - cpuBefore;
    }

    void SendBlock() {
        const std::size_t block = blocksSent_.load();
        if (block >= blockSent_.size())
            return;
        blockSent_[block] = NowNs();
        blocksSent_ = block + 1; // before the bytes go: a listener may have them at once
        const std::string samples(kAudioBlockBytes, static_cast<char>(0x80 + block % 64));
        for (auto& user : users_)
            if (user->talker && !user->audio->WriteAll(samples.data(), samples.size()))
                std::fprintf(stderr, "load_bench: cannot send %s's sound\n", user->name.c_str());
    }

    // A round trip of a probe's size through the echo server, half a period after each probe so
    // that the two never queue behind each other; the milliseconds of each.
    std::vector<double> TimeEcho(Clock::time_point start, Clock::time_point end, double* cpu) {
        std::vector<double> took;
        const double cpuBefore = ThreadCpuSeconds();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(echoPort_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "load_bench: no echo server\n");
            ::close(fd);
            return took;
        }
        // As many bytes as a probe line takes on the wire.
        const std::string payload = EncodeRecord(ChatLine(*users_.front(), kProbePrefix + "0"));
        std::vector<char> back(payload.size());
        for (Clock::time_point next = start + std::chrono::milliseconds(kProbeMs / 2); next < end;
             next += std::chrono::milliseconds(kProbeMs)) {
            SleepUntil(next);
            const Clock::time_point sent = Clock::now();
            if (!bench::SendAll(fd, payload.data(), payload.size()))
                break;
            std::size_t got = 0;
            while (got < payload.size()) {
                const ssize_t n = ::read(fd, back.data() + got, payload.size() - got);
                if (n <= 0 && !(n < 0 && errno == EINTR))
                    break;
                got += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            }
            if (got < payload.size())
                break;
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        ::close(fd);
        *cpu = ThreadCpuSeconds() - cpuBefore;
        return took;
    }

    std::size_t Received() const {
        std::size_t sum = 0;
        for (const auto& reader : readers_)
            sum += reader->received();
        return sum;
    }

    double ReadersCpu() const {
        double sum = 0;
        for (const auto& reader : readers_)
            sum += reader->cpu();
        return sum;
    }

    std::size_t Listeners() const {
        return options_.audio ? users_.size() - static_cast<std::size_t>(options_.rooms) : 0;
    }

    std::size_t ListenersComplete() const {
        if (!options_.audio)
            return 0;
        const std::size_t sent = blocksSent_.load();
        return static_cast<std::size_t>(
            std::count_if(users_.begin(), users_.end(), [sent](const auto& user) {
                return !user->talker && user->nextBlock.load() == sent;
            }));
    }

    Options options_;
    std::vector<std::unique_ptr<User>> users_;
    quint16 echoPort_;
    std::vector<ProbeSlot> probes_;
    std::vector<std::atomic<std::int64_t>> blockSent_;
    std::vector<std::atomic<std::size_t>> blockDone_;
    std::atomic<std::size_t> blocksSent_{0};
    std::vector<std::unique_ptr<Reader>> readers_;
    std::atomic<bool> stopping_{false};
    // Written by the sender thread, read after it has ended.
    std::size_t linesSent_ = 0, expected_ = 0;
};

// What one run measured, for the comparison.
struct RunFigures {
    bool ok = false; // everybody entered, nothing lost, nobody dropped
    Percentiles relayMs;
    double cpuPercent = 0;
    double rssPerConnection = 0;
    int connections = 0;
    std::size_t lost = 0;
    std::string loadBefore, loadAfter;
};

// The process's open sockets, listening ones included.
int OpenSockets(qint64 pid) {
    std::error_code error;
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.native().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

// One run on a fresh server, its figures printed as it goes; `tls` null: plain ports.
RunFigures RunLoad(const Options& options, const TlsContext* tls) {
    RunFigures figures;
    EchoThread echo;
    LoadServer server(options);
    if (!server.Start())
        return figures;
    const qint64 idleRss = RssKiB(server.pid());
    const int idleSockets = OpenSockets(server.pid());
    Setup setup(options, server.offset(), tls);
    QElapsedTimer entering;
    entering.start();
    if (!setup.EnterAll()) {
        std::fprintf(stderr, "load_bench: not everybody entered within %lld s\n",
                     static_cast<long long>(kEnterLimit.count() / 1000));
        return figures;
    }
    if (options.audio && !setup.StartAudio()) {
        std::fprintf(stderr, "load_bench: the talkers did not get the floor within a minute\n");
        return figures;
    }
    const qint64 users = static_cast<qint64>(options.rooms) * options.users;
    // The account connections are done with; the server may still be closing them.
    const int expectedConnections = static_cast<int>(users) * (options.audio ? 2 : 1);
    int connections = OpenSockets(server.pid()) - idleSockets;
    for (QElapsedTimer settling; connections != expectedConnections;
         connections = OpenSockets(server.pid()) - idleSockets) {
        if (!settling.isValid())
            settling.start();
        if (settling.elapsed() > 5000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const qint64 rssGrowth = RssKiB(server.pid()) - idleRss;
    const double rssPerUser = static_cast<double>(rssGrowth) / static_cast<double>(users);
    figures.connections = connections;
    figures.rssPerConnection =
        static_cast<double>(rssGrowth) / static_cast<double>(std::max(1, connections));
    std::printf("%d x %d users entered in %.1f s; server RSS %lld KiB idle, %.1f KiB per user\n",
                options.rooms, options.users, entering.elapsed() / 1000.0,
                static_cast<long long>(idleRss), rssPerUser);
    std::printf("server connections open: %d (its sockets now less its sockets idle, from "
                "/proc/%lld/fd), %.1f KiB RSS per connection\n",
                connections, static_cast<long long>(server.pid()), figures.rssPerConnection);
    if (tls)
        std::printf("session tokens: %zu of %lld logins handed one out\n", setup.Tokens(),
                    static_cast<long long>(users));
    Traffic traffic(options, setup.HandOver(), echo.port());
    const std::string loadBefore = LoadAverage();
    const double cpuBefore = CpuSeconds(server.pid());
    const double ownCpuBefore = CpuSeconds(QCoreApplication::applicationPid());
    QElapsedTimer measured;
    measured.start();
    const Traffic::Result result = traffic.Measure();
    const double wall = measured.elapsed() / 1000.0;
    const double cpu = CpuSeconds(server.pid()) - cpuBefore;
    const double ownCpu = CpuSeconds(QCoreApplication::applicationPid()) - ownCpuBefore;
    const std::string loadAfter = LoadAverage();
    const double received = static_cast<double>(std::max<std::size_t>(1, result.received));
    const double usPerCopy = 1e6 * cpu / received;
    std::printf("relay to the last receiver: median %.2f ms, p99 %.2f ms (%zu probes)\n",
                result.relayMs.median, result.relayMs.p99, result.relayMs.count);
    std::printf("TCP echo:                   median %.2f ms, p99 %.2f ms (%zu round trips)\n",
                result.echoMs.median, result.echoMs.p99, result.echoMs.count);
    const double medianRatio =
        result.echoMs.median > 0 ? result.relayMs.median / result.echoMs.median : 0;
    const double p99Ratio = result.echoMs.p99 > 0 ? result.relayMs.p99 / result.echoMs.p99 : 0;
    std::printf("relay / echo:               median %.1fx, p99 %.1fx\n", medianRatio, p99Ratio);
    std::printf("server CPU %.1f %% of a core for %.1f lines/s; %.1f us per delivered copy\n",
                100.0 * cpu / wall, static_cast<double>(result.linesSent) / wall, usPerCopy);
    std::printf("load generator CPU %.1f %% of a core: readers %.1f us per copy read, sender "
                "%.1f %%, echo %.2f %%\n",
                100.0 * ownCpu / wall, 1e6 * result.readersCpu / received,
                100.0 * result.senderCpu / wall, 100.0 * result.echoCpu / wall);
    const std::size_t lost = result.expected - std::min(result.expected, result.received);
    std::printf("deliveries: %zu of %zu (%zu lost)\n", result.received, result.expected, lost);
    if (options.audio) {
        std::printf("audio: %d talker(s), %zu blocks of %d bytes each to %zu listeners\n",
                    options.rooms, result.audioBlocks, kAudioBlockBytes, result.listeners);
        std::printf("audio block to the last listener: median %.2f ms, p99 %.2f ms (%zu blocks)\n",
                    result.audioMs.median, result.audioMs.p99, result.audioMs.count);
        std::printf("listeners with every block: %zu of %zu\n", result.listenersComplete,
                    result.listeners);
    }
    std::printf("server RSS after the run %lld KiB\n",
                static_cast<long long>(RssKiB(server.pid())));
    const double stopSeconds = traffic.StopServer(server);
    const std::size_t told = traffic.StopsReceived();
    std::printf("shutdown: server gone %.2f s after SIGTERM; %zu of %zu users told it stops\n",
                stopSeconds, told, traffic.userCount());

    // Everything the server's goals name, in one place.
    std::printf("\nsummary: %d x %d users%s on the %s ports, %d s; load average %s before, %s "
                "after\n",
                options.rooms, options.users, options.audio ? " with a talker a room" : "",
                tls ? "TLS" : "plain", options.seconds, loadBefore.c_str(), loadAfter.c_str());
    std::printf("  relay / echo median       %6.1fx   (%.2f / %.2f ms; goal at most 3x)\n",
                medianRatio, result.relayMs.median, result.echoMs.median);
    std::printf("  relay / echo p99          %6.1fx   (%.2f / %.2f ms; goal at most 10x)\n",
                p99Ratio, result.relayMs.p99, result.echoMs.p99);
    std::printf("  server CPU a line to %-4d %6.2f ms (%.1f us a copy; goal under 2 ms)%s\n",
                options.users, usPerCopy * options.users / 1000.0, usPerCopy,
                options.audio ? " - with the sound's CPU in it" : "");
    std::printf("  server CPU                %6.1f %%  of a core (goal under %s)\n",
                100.0 * cpu / wall, options.audio ? "100 % with sound" : "25 %");
    std::printf("  server RSS per user       %6.1f KiB (goal at most 64 KiB)\n", rssPerUser);
    std::printf("  server RSS per connection %6.1f KiB (%d open)\n", figures.rssPerConnection,
                connections);
    std::printf("  lost lines                %6zu   of %zu (goal 0)\n", lost, result.expected);
    if (options.audio)
        std::printf("  listeners with every block %zu of %zu (goal all)\n",
                    result.listenersComplete, result.listeners);
    std::printf("  shutdown                  %6.2f s  %zu of %zu told\n", stopSeconds, told,
                traffic.userCount());
    std::printf("  load generator            %6.1f %%  of a core (%d reader thread(s))\n",
                100.0 * ownCpu / wall, std::clamp(options.readers, 1, options.rooms));
    figures.ok = !traffic.failed() && lost == 0;
    figures.relayMs = result.relayMs;
    figures.cpuPercent = 100.0 * cpu / wall;
    figures.lost = lost;
    figures.loadBefore = loadBefore;
    figures.loadAfter = loadAfter;
    return figures;
}

struct HandshakeCost {
    int handshakes = 0;
    double serverCpuMs = 0; // a handshake's
};

// Full handshakes against the account TLS port of a server of its own, for a few seconds.
std::optional<HandshakeCost> MeasureHandshakes(const Options& options, const TlsContext& tls) {
    Options small = options;
    small.rooms = 1;
    small.users = 2;
    LoadServer server(small);
    if (!server.Start())
        return std::nullopt;
    const auto port =
        static_cast<quint16>(PortFor(Channel::Account, 0, server.offset()) + kDefaultTlsPortShift);
    const double cpuBefore = CpuSeconds(server.pid());
    HandshakeCost cost;
    cost.handshakes = bench::FullHandshakes(port, tls.get(), 5.0);
    // The last connection's close is part of its cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (cost.handshakes <= 0) {
        std::fprintf(stderr, "load_bench: a TLS handshake with the account port failed\n");
        return std::nullopt;
    }
    cost.serverCpuMs = 1000.0 * (CpuSeconds(server.pid()) - cpuBefore) / cost.handshakes;
    return cost;
}

// The CPU milliseconds of one login's password check at the server's default cost.
double PasswordCheckMs() {
    InitPasswordHashing();
    const std::string hash = HashPassword(kPassword, InteractiveHashCost());
    std::vector<double> took;
    for (int i = 0; i < 5; ++i) {
        const double before = ThreadCpuSeconds();
        VerifyPassword(kPassword, hash);
        took.push_back(1000.0 * (ThreadCpuSeconds() - before));
    }
    return Summarise(took).median;
}

void PrintHandshakeCost(const std::optional<HandshakeCost>& handshakes) {
    if (!handshakes)
        return;
    const double checkMs = PasswordCheckMs();
    std::printf("  TLS handshakes            %6.0f /s per core (%.2f ms server CPU each; %d full "
                "handshakes on the account port)\n",
                1000.0 / handshakes->serverCpuMs, handshakes->serverCpuMs, handshakes->handshakes);
    std::printf("  Argon2id password check   %6.1f ms CPU at the default cost (%.0f handshakes' "
                "worth)\n",
                checkMs, checkMs / handshakes->serverCpuMs);
}

void PrintComparison(const Options& options, const RunFigures& plain, const RunFigures& tls,
                     const std::optional<HandshakeCost>& handshakes) {
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\ncomparison: %d x %d users%s, %d s a run; plain ports, then TLS ports (login, "
                "token, text%s over TLS)\n",
                options.rooms, options.users, options.audio ? " with a talker a room" : "",
                options.seconds, options.audio ? " and audio" : "");
    std::printf("  load average              plain %s -> %s; TLS %s -> %s\n",
                plain.loadBefore.c_str(), plain.loadAfter.c_str(), tls.loadBefore.c_str(),
                tls.loadAfter.c_str());
    std::printf("                              plain       TLS   TLS/plain\n");
    std::printf("  server CPU (%% of a core)  %8.1f  %8.1f   %6.2fx  (goal at most 2x)\n",
                plain.cpuPercent, tls.cpuPercent, ratio(tls.cpuPercent, plain.cpuPercent));
    std::printf("  relay median (ms)         %8.2f  %8.2f   %6.2fx  (goal at most 1.5x)\n",
                plain.relayMs.median, tls.relayMs.median,
                ratio(tls.relayMs.median, plain.relayMs.median));
    std::printf("  relay p99 (ms)            %8.2f  %8.2f   %6.2fx\n", plain.relayMs.p99,
                tls.relayMs.p99, ratio(tls.relayMs.p99, plain.relayMs.p99));
    std::printf("  RSS per connection (KiB)  %8.1f  %8.1f            (TLS goal at most 96 KiB; "
                "%d and %d connections open)\n",
                plain.rssPerConnection, tls.rssPerConnection, plain.connections, tls.connections);
    std::printf("  lost lines                %8zu  %8zu\n", plain.lost, tls.lost);
    PrintHandshakeCost(handshakes);
}

} // namespace

int main(int argc, char** argv) {
    // The users log in on this event loop; the server picks its own.
    qputenv("QT_NO_GLIB", "1");
    // A server that goes away mid-write is reported, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = ParseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: load_bench [--server PATH] [--rooms 1-10] [--users 2-250] "
                             "[--seconds S] [--audio 0|1] [--tls off|on|compare] "
                             "[--threads 1-10] [--readers N]\n");
        return 2;
    }
    if (options->tls == Options::Tls::Off)
        return RunLoad(*options, nullptr).ok ? 0 : 1;
    QString error;
    const std::unique_ptr<TlsContext> tls = TlsContext::ForClient(&error);
    if (!tls) {
        std::fprintf(stderr, "load_bench: %s\n", qPrintable(error));
        return 1;
    }
    if (options->tls == Options::Tls::On) {
        const RunFigures run = RunLoad(*options, tls.get());
        PrintHandshakeCost(MeasureHandshakes(*options, *tls));
        return run.ok ? 0 : 1;
    }
    std::printf("=== plain ports ===\n");
    const RunFigures plain = RunLoad(*options, nullptr);
    std::printf("\n=== TLS ports ===\n");
    const RunFigures overTls = RunLoad(*options, tls.get());
    PrintComparison(*options, plain, overTls, MeasureHandshakes(*options, *tls));
    return plain.ok && overTls.ok ? 0 : 1;
}
