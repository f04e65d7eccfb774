// The account store under logins, as real kestrel-server processes meet it: the embedded SQLite
// file beside PostgreSQL, and several servers sharing one PostgreSQL store. Passwords are hashed
// at the minimum cost (KESTREL_PWHASH_COST=min), so what is measured is the store and the
// server's way to it, not Argon2id. PostgreSQL is a private cluster this program starts
// (initdb and pg_ctl on a temporary folder and a free port) and removes again.
//
//   store_bench logins [--accounts N] [--rounds R] [--clients C] [--server PATH]
//     One server on SQLite, then one on PostgreSQL: N accounts are registered through the
//     account channel, then every account logs in R times from C concurrent client connections
//     (each from a loopback address of its own, as the server checks only a few passwords
//     from one address at once). Prints registrations/s, logins/s and the median and 99th
//     percentile of one login, side by side.
//
//   store_bench servers [--servers S] [--rooms R] [--users U] [--clients C] [--server PATH]
//     S servers on one PostgreSQL store, each with its user limit raised to every user and R
//     rooms of U users (room limits raised to U): S x R x U accounts are registered, then all
//     log in and enter, the users of all rooms of all servers in turn. Prints the time for all
//     of them, and the median and 99th percentile of one login, one entry and both together.
//     Users stay in their rooms, their connections read, until everybody is in.
//
// PATH defaults to the kestrel-server built beside this program; give another build's to
// compare two versions on the same machine.
#include "bench/client_stream.h"
#include "bench/figures.h"
#include "bench/server_process.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/record_decoder.h"
#include "protocol/core/room_table.h"
#include "tests/support/postgres_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;
using bench::ClientStream;
using bench::Percentiles;
using bench::Summarise;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kReplyWait{30};
// Each client connection comes from 127.0.2.(client + 1).
constexpr int kMaxClients = 250;
const std::string kPassword = "password";
const QString kDatabase = QStringLiteral("kestrel");

struct Options {
    enum class Mode { Logins, Servers } mode = Mode::Logins;
    QString server = QStringLiteral(KESTREL_SERVER_BINARY);
    int accounts = 2000;
    int rounds = 3;
    int servers = 2;
    int rooms = kRoomCount;
    int users = kMaxRoomLimit;
    int clients = 0; // 0: the mode's default
};

std::optional<Options> ParseOptions(const QStringList& arguments) {
    Options options;
    if (arguments.size() < 2 || arguments.size() % 2 != 0)
        return std::nullopt;
    if (arguments[1] == "servers")
        options.mode = Options::Mode::Servers;
    else if (arguments[1] != "logins")
        return std::nullopt;
    const bool logins = options.mode == Options::Mode::Logins;
    const std::map<QString, int*> numbers =
        logins ? std::map<QString, int*>{{"--accounts", &options.accounts},
                                         {"--rounds", &options.rounds},
                                         {"--clients", &options.clients}}
               : std::map<QString, int*>{{"--servers", &options.servers},
                                         {"--rooms", &options.rooms},
                                         {"--users", &options.users},
                                         {"--clients", &options.clients}};
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        const QString& key = arguments[i];
        const QString& value = arguments[i + 1];
        bool ok = true;
        if (key == "--server")
            options.server = value;
        else if (const auto number = numbers.find(key); number != numbers.end())
            *number->second = value.toInt(&ok);
        else
            return std::nullopt;
        if (!ok)
            return std::nullopt;
    }
    if (options.clients == 0)
        options.clients = logins ? 8 : 16;
    if (options.accounts < 1 || options.rounds < 1 || options.servers < 1 || options.rooms < 1 ||
        options.rooms > kRoomCount || options.users < 1 || options.users > kMaxRoomLimit ||
        options.clients < 1 || options.clients > kMaxClients)
        return std::nullopt;
    return options;
}

QHostAddress ClientAddress(int client) {
    return QHostAddress(QStringLiteral("127.0.2.%1").arg(client + 1));
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Decodes the next record of `stream`, reading as it comes; false when the connection closed,
// sent something malformed or nothing whole came before `deadline`.
template <class Record>
bool Receive(ClientStream& stream, RecordDecoder<Record>& decoder, Record& record,
             Clock::time_point deadline) {
    char buffer[16 * 1024];
    for (;;) {
        const DecodeStatus status = decoder.DecodeNext(record);
        if (status == DecodeStatus::Ok)
            return true;
        if (status == DecodeStatus::Malformed)
            return false;
        const ssize_t got = stream.Read(buffer, sizeof buffer);
        if (got > 0) {
            decoder.Append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == ClientStream::kClosed)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{stream.fd(), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()));
    }
}

// One request on a new account connection from `from`, as a client sends it: the server's
// reply, or nothing with `error` set.
std::optional<CdbMsg> AskAccount(quint16 port, const QHostAddress& from, const CdbMsg& request,
                                 std::string* error) {
    const std::unique_ptr<ClientStream> stream = ClientStream::Open(port, from, nullptr, error);
    if (!stream)
        return std::nullopt;
    const std::string bytes = EncodeRecord(request);
    if (!stream->WriteAll(bytes.data(), bytes.size())) {
        *error = "cannot send " + request.name + "'s request";
        return std::nullopt;
    }
    RecordDecoder<CdbMsg> decoder;
    CdbMsg reply;
    if (!Receive(*stream, decoder, reply, Clock::now() + kReplyWait)) {
        // A refused login gets no reply; a store that is away closes the connection.
        *error = "no reply to " + request.name + "'s request " + std::to_string(request.code);
        return std::nullopt;
    }
    return reply;
}

bool Register(quint16 port, const QHostAddress& from, const std::string& name, std::string* error) {
    CdbMsg request;
    request.code = account::kRegister;
    request.name = name;
    request.password = kPassword;
    const std::optional<CdbMsg> reply = AskAccount(port, from, request, error);
    if (reply && reply->code != account::kRegistered)
        *error = "registration of " + name + " refused with code " + std::to_string(reply->code);
    return reply && reply->code == account::kRegistered;
}

// The user's full name as its room knows it, once logged in.
std::optional<std::string> LogIn(quint16 port, const QHostAddress& from, const std::string& name,
                                 std::string* error) {
    CdbMsg request;
    request.code = account::kLogin;
    request.name = name;
    request.password = kPassword;
    const std::optional<CdbMsg> reply = AskAccount(port, from, request, error);
    if (!reply)
        return std::nullopt;
    if (reply->code != account::kLoginAccepted) {
        *error = "login of " + name + " refused with code " + std::to_string(reply->code);
        return std::nullopt;
    }
    return MakeFullName(reply->image, reply->grade, name, "");
}

// Enters the room of text port `port` from the address the user logged in from; the text
// connection once the room has announced the user, or nothing with `error` set.
std::unique_ptr<ClientStream> Enter(quint16 port, const QHostAddress& from, const std::string& name,
                                    const std::string& fullName, std::string* error) {
    std::unique_ptr<ClientStream> stream = ClientStream::Open(port, from, nullptr, error);
    if (!stream)
        return nullptr;
    CMsg enter;
    enter.type = "-1";
    enter.from = fullName;
    enter.text = "12:00:00";
    const std::string bytes = EncodeRecord(enter);
    if (!stream->WriteAll(bytes.data(), bytes.size())) {
        *error = "cannot send " + name + "'s enter record";
        return nullptr;
    }
    RecordDecoder<CMsg> decoder;
    const Clock::time_point deadline = Clock::now() + kReplyWait;
    for (CMsg record; Receive(*stream, decoder, record, deadline); record = CMsg())
        if (record.type == "-1" && BareName(record.from) == name)
            return stream;
    *error = name + "'s room closed the connection or did not announce the user in time";
    return nullptr;
}

// Runs jobs 0 to count-1 on `clients` threads, each job on the next free client, until all are
// done or one fails; `job(client, index)` returns its error, empty when it went well. The first
// error, empty when every job went well.
std::string RunClients(int clients, std::size_t count,
                       const std::function<std::string(int, std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string firstError;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            for (std::size_t index; !failed && (index = next++) < count;) {
                std::string error = job(client, index);
                if (error.empty())
                    continue;
                const std::lock_guard<std::mutex> lock(mutex);
                if (!failed.exchange(true))
                    firstError = std::move(error);
            }
        });
    for (auto& thread : threads)
        thread.join();
    return firstError;
}

// Reads the text connections of the users who are in, and drops what they get, as clients keep
// reading; a connection the server closes before it is told to stop is a failure.
class Drainer {
public:
    Drainer() : epoll_(epoll_create1(0)), thread_([this] { Run(); }) {}
    ~Drainer() {
        stop_ = true;
        thread_.join();
        ::close(epoll_);
    }
    Drainer(const Drainer&) = delete;
    Drainer& operator=(const Drainer&) = delete;

    void Add(std::string name, std::unique_ptr<ClientStream> stream) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto endpoint = std::make_unique<Endpoint>(Endpoint{std::move(name), std::move(stream)});
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = endpoint.get();
        epoll_ctl(epoll_, EPOLL_CTL_ADD, endpoint->stream->fd(), &event);
        endpoints_.push_back(std::move(endpoint));
    }
    // From now on the servers may close the connections.
    void ExpectClosing() { closing_ = true; }
    // The first user whose connection was closed too early; empty while none was.
    std::string Dropped() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

private:
    struct Endpoint {
        std::string name;
        std::unique_ptr<ClientStream> stream;
    };

    void Run() {
        std::vector<epoll_event> ready(256);
        while (!stop_) {
            const int count = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 50);
            for (int i = 0; i < count; ++i)
                Drain(*static_cast<Endpoint*>(ready[static_cast<std::size_t>(i)].data.ptr));
        }
    }

    void Drain(Endpoint& endpoint) {
        for (;;) {
            const ssize_t got = endpoint.stream->Read(buffer_, sizeof buffer_);
            if (got > 0)
                continue;
            if (got == ClientStream::kWouldBlock)
                return;
            epoll_ctl(epoll_, EPOLL_CTL_DEL, endpoint.stream->fd(), nullptr);
            endpoint.stream->Close();
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!closing_ && dropped_.empty())
                dropped_ = endpoint.name;
            return;
        }
    }

    int epoll_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    std::string dropped_;
    std::atomic<bool> closing_{false}, stop_{false};
    char buffer_[64 * 1024];
    std::thread thread_; // last: it starts reading once everything else is there
};

// Says why the bench stops; the exit status for it.
int Failed(const std::string& why) {
    std::fprintf(stderr, "store_bench: %s\n", why.c_str());
    return 1;
}

QProcessEnvironment Environment() {
    QProcessEnvironment environment = bench::ServerEnvironment();
    environment.insert(QStringLiteral("KESTREL_PWHASH_COST"), QStringLiteral("min"));
    return environment;
}

// An administration command of the server, run to its end.
bool RunCommand(const Options& options, const QStringList& arguments, std::string* error) {
    QProcess command;
    command.setProcessEnvironment(Environment());
    command.start(options.server, arguments);
    if (command.waitForFinished(60000) && command.exitStatus() == QProcess::NormalExit &&
        command.exitCode() == 0)
        return true;
    *error = "kestrel-server " + arguments.join(' ').toStdString() +
             " failed: " + command.readAllStandardError().toStdString();
    return false;
}

// A kestrel-server on a data folder of its own; `store` adds the store's options.
class BenchServer {
public:
    bool Start(const Options& options, const QStringList& store) {
        std::string error;
        if (!dir_.isValid() ||
            !process_.Start(options.server, QStringList{"--data", dir_.path(), "--no-tls"} + store,
                            Environment(), dir_.filePath("server.log"), &error)) {
            Failed(error.empty() ? "no temporary folder" : error);
            return false;
        }
        return true;
    }
    quint16 AccountPort() const {
        return static_cast<quint16>(PortFor(Channel::Account, 0, process_.offset()));
    }
    quint16 TextPort(int room) const {
        return static_cast<quint16>(PortFor(Channel::Text, room, process_.offset()));
    }
    double Cpu() const { return bench::CpuSeconds(process_.pid()); }
    void Terminate() { process_.Terminate(); }
    bool WaitFinished() { return process_.WaitFinished(10000); }

private:
    QTemporaryDir dir_;
    bench::ServerProcess process_;
};

// A private PostgreSQL cluster with one empty database.
class Cluster {
public:
    bool Start() {
        if (!cluster_.ok() || !cluster_.CreateDatabase(kDatabase)) {
            Failed("the PostgreSQL cluster did not start (see above)");
            return false;
        }
        return true;
    }
    QString Url() const { return cluster_.UrlOf(kDatabase); }

private:
    server::testing::PostgresCluster cluster_;
};

struct LoginFigures {
    bool ok = false;
    double registrationsPerSecond = 0;
    double loginsPerSecond = 0;
    Percentiles loginMs;
    double serverCpuMsPerLogin = 0;
    std::string loadBefore, loadAfter;
};

std::string AccountName(std::size_t i) {
    return "u" + std::to_string(i);
}

LoginFigures MeasureLogins(const Options& options, const QStringList& store) {
    LoginFigures figures;
    BenchServer server;
    if (!server.Start(options, store))
        return figures;
    const auto accounts = static_cast<std::size_t>(options.accounts);
    figures.loadBefore = bench::LoadAverage();
    QElapsedTimer took;
    took.start();
    std::string error = RunClients(options.clients, accounts, [&](int client, std::size_t i) {
        std::string error;
        Register(server.AccountPort(), ClientAddress(client), AccountName(i), &error);
        return error;
    });
    if (!error.empty()) {
        Failed(error);
        return figures;
    }
    figures.registrationsPerSecond = 1000.0 * static_cast<double>(accounts) / took.elapsed();

    const std::size_t logins = accounts * static_cast<std::size_t>(options.rounds);
    std::vector<double> loginMs(logins);
    const double cpuBefore = server.Cpu();
    took.restart();
    error = RunClients(options.clients, logins, [&](int client, std::size_t i) {
        std::string error;
        const Clock::time_point start = Clock::now();
        if (LogIn(server.AccountPort(), ClientAddress(client), AccountName(i % accounts), &error))
            loginMs[i] = MsSince(start);
        return error;
    });
    if (!error.empty()) {
        Failed(error);
        return figures;
    }
    figures.loginsPerSecond = 1000.0 * static_cast<double>(logins) / took.elapsed();
    figures.serverCpuMsPerLogin = 1000.0 * (server.Cpu() - cpuBefore) / static_cast<double>(logins);
    figures.loginMs = Summarise(std::move(loginMs));
    figures.loadAfter = bench::LoadAverage();
    figures.ok = true;
    return figures;
}

int RunLogins(const Options& options) {
    std::printf("logins: %d accounts, each logging in %d times; %d client connections at once; "
                "password hashing at the minimum cost\n",
                options.accounts, options.rounds, options.clients);
    std::fflush(stdout);
    const LoginFigures sqlite = MeasureLogins(options, {});
    if (!sqlite.ok)
        return 1;
    Cluster cluster;
    if (!cluster.Start())
        return 1;
    const LoginFigures postgres =
        MeasureLogins(options, {"--store", cluster.Url(), "--server-name", "bench"});
    if (!postgres.ok)
        return 1;
    std::printf("                              SQLite  PostgreSQL\n");
    const auto row = [&](const char* what, double a, double b, const char* format) {
        std::printf("  %-24s", what);
        std::printf(format, a);
        std::printf(format, b);
        std::printf("\n");
    };
    row("registrations/s", sqlite.registrationsPerSecond, postgres.registrationsPerSecond,
        "%12.0f");
    row("logins/s", sqlite.loginsPerSecond, postgres.loginsPerSecond, "%12.0f");
    row("login median (ms)", sqlite.loginMs.median, postgres.loginMs.median, "%12.2f");
    row("login p99 (ms)", sqlite.loginMs.p99, postgres.loginMs.p99, "%12.2f");
    row("server CPU a login (ms)", sqlite.serverCpuMsPerLogin, postgres.serverCpuMsPerLogin,
        "%12.3f");
    std::printf("  load average: %s before and %s after on SQLite, %s and %s on PostgreSQL\n",
                sqlite.loadBefore.c_str(), sqlite.loadAfter.c_str(), postgres.loadBefore.c_str(),
                postgres.loadAfter.c_str());
    return 0;
}

// User `i` of the servers run: the users of every room of every server take turns, so that all
// rooms fill at once.
struct Seat {
    int server = 0;
    int room = 0;
    std::string name;
};

Seat SeatOf(const Options& options, std::size_t i) {
    const auto servers = static_cast<std::size_t>(options.servers);
    const auto rooms = static_cast<std::size_t>(options.rooms);
    Seat seat;
    seat.server = static_cast<int>(i % servers);
    seat.room = static_cast<int>(i / servers % rooms);
    seat.name = "s" + std::to_string(seat.server) + "r" + std::to_string(seat.room) + "u" +
                std::to_string(i / (servers * rooms));
    return seat;
}

QString ServerName(int server) {
    return QStringLiteral("bench%1").arg(server);
}

int RunServers(const Options& options) {
    const std::size_t users = static_cast<std::size_t>(options.servers) *
                              static_cast<std::size_t>(options.rooms) *
                              static_cast<std::size_t>(options.users);
    std::printf("servers: %d servers x %d rooms x %d users (%zu) on one PostgreSQL store; %d "
                "client connections at once; password hashing at the minimum cost\n",
                options.servers, options.rooms, options.users, users, options.clients);
    std::fflush(stdout);
    Cluster cluster;
    if (!cluster.Start())
        return 1;
    std::vector<std::unique_ptr<BenchServer>> servers;
    for (int s = 0; s < options.servers; ++s) {
        const QStringList store{"--store", cluster.Url(), "--server-name", ServerName(s)};
        std::string error;
        // Everybody counts against a server's limit once servers share presence.
        bool ready =
            RunCommand(options, store + QStringList{"limit", QString::number(users)}, &error);
        for (int room = 0; ready && room < options.rooms; ++room)
            ready = RunCommand(options,
                               store + QStringList{"room", QString::number(room), "--limit",
                                                   QString::number(options.users)},
                               &error);
        if (!ready)
            return Failed(error);
        servers.push_back(std::make_unique<BenchServer>());
        if (!servers.back()->Start(options, store))
            return 1;
    }

    const std::string loadBefore = bench::LoadAverage();
    QElapsedTimer took;
    took.start();
    std::string error = RunClients(options.clients, users, [&](int client, std::size_t i) {
        const Seat seat = SeatOf(options, i);
        std::string error;
        Register(servers[static_cast<std::size_t>(seat.server)]->AccountPort(),
                 ClientAddress(client), seat.name, &error);
        return error;
    });
    if (!error.empty())
        return Failed(error);
    const double registerSeconds = took.elapsed() / 1000.0;

    Drainer drainer;
    std::vector<double> loginMs(users), entryMs(users), bothMs(users);
    std::vector<double> cpuBefore;
    for (const auto& server : servers)
        cpuBefore.push_back(server->Cpu());
    took.restart();
    error = RunClients(options.clients, users, [&](int client, std::size_t i) {
        const Seat seat = SeatOf(options, i);
        const BenchServer& server = *servers[static_cast<std::size_t>(seat.server)];
        const QHostAddress from = ClientAddress(client);
        std::string error;
        const Clock::time_point start = Clock::now();
        const std::optional<std::string> fullName =
            LogIn(server.AccountPort(), from, seat.name, &error);
        if (!fullName)
            return error;
        const Clock::time_point loggedIn = Clock::now();
        std::unique_ptr<ClientStream> text =
            Enter(server.TextPort(seat.room), from, seat.name, *fullName, &error);
        if (!text)
            return error;
        loginMs[i] = std::chrono::duration<double, std::milli>(loggedIn - start).count();
        entryMs[i] = MsSince(loggedIn);
        bothMs[i] = MsSince(start);
        drainer.Add(seat.name, std::move(text));
        return std::string();
    });
    const double enterSeconds = took.elapsed() / 1000.0;
    if (error.empty() && !drainer.Dropped().empty())
        error = drainer.Dropped() + " was disconnected from its room";
    if (!error.empty())
        return Failed(error);
    std::vector<double> cpu;
    for (std::size_t s = 0; s < servers.size(); ++s)
        cpu.push_back(servers[s]->Cpu() - cpuBefore[s]);

    std::printf("  registered %zu accounts in %.1f s (%.0f /s)\n", users, registerSeconds,
                static_cast<double>(users) / registerSeconds);
    std::printf("  all %zu logged in and entered in %.1f s (%.0f users/s)\n", users, enterSeconds,
                static_cast<double>(users) / enterSeconds);
    std::printf("                         median      p99  (ms)\n");
    for (const auto& [what, samples] : {std::pair{"login", &loginMs}, std::pair{"entry", &entryMs},
                                        std::pair{"login + entry", &bothMs}}) {
        const Percentiles p = Summarise(*samples);
        std::printf("  %-18s %10.2f %8.2f\n", what, p.median, p.p99);
    }
    std::printf("  servers' CPU meanwhile:");
    for (std::size_t s = 0; s < cpu.size(); ++s)
        std::printf(" %s %.1f s%s", qPrintable(ServerName(static_cast<int>(s))), cpu[s],
                    s + 1 < cpu.size() ? "," : "\n");
    std::printf("  load average: %s before registering, %s once everybody was in\n",
                loadBefore.c_str(), bench::LoadAverage().c_str());

    // Everybody is told the servers stop; their connections close as they go.
    drainer.ExpectClosing();
    for (auto& server : servers)
        server->Terminate();
    for (auto& server : servers)
        server->WaitFinished();
    return 0;
}

// Every user's text connection stays open until the end, in this process and in the servers.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A server that goes away mid-write is reported, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = ParseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: store_bench logins [--accounts N] [--rounds R] [--clients 1-250] "
                     "[--server PATH]\n"
                     "       store_bench servers [--servers S] [--rooms 1-10] [--users 1-250] "
                     "[--clients 1-250] [--server PATH]\n");
        return 2;
    }
    RaiseOpenFileLimit();
    return options->mode == Options::Mode::Logins ? RunLogins(*options) : RunServers(*options);
}
