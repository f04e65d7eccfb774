// The room server under load, measured from real sockets: the relay of a chat line from one
// user to another beside a plain TCP echo round trip in the same run, the same relay while
// another client logs in over and over, and the fan-out of one line to 250 users in one room.
// The server runs on its own thread, as it would in its own process.
#include "bench/bench_doubles.h"
#include "net/record_socket.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/wire_constants.h"
#include "server/core/password.h"
#include "server/core/room_server.h"
#include "server/store/sqlite_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;
using namespace kestrel::server;
using Clock = std::chrono::steady_clock;

constexpr int kFanOutUsers = 250;
constexpr int kWaitMs = 10000;
// An account whose hash has the server's default cost, so each login costs what it does in use.
const std::string kDefaultCostUser = "visitor";

std::string UserName(int i) {
    return "user" + std::to_string(i);
}

// A server with `users` accounts (and kDefaultCostUser) on its own thread; the store is
// prepared before it starts.
class ServerThread {
public:
    explicit ServerThread(int users) {
        InitPasswordHashing();
        const HashCost cheap{1, 8192}; // the accounts' hashes are not what is measured
        {
            SqliteStore store(dir_.path().toStdString());
            for (int i = 0; i < users; ++i) {
                Account account;
                account.name = UserName(i);
                account.passwordHash = HashPassword("password", cheap);
                store.CreateAccount(account);
            }
            Account visitor;
            visitor.name = kDefaultCostUser;
            visitor.passwordHash = HashPassword("password", InteractiveHashCost());
            store.CreateAccount(visitor);
            RoomSettings room = store.Rooms()[0];
            room.limit = kMaxRoomLimit;
            store.SetRoom(0, room);
        }
        std::promise<int> ready;
        auto offset = ready.get_future();
        thread_.reset(QThread::create([this, &ready] {
            SqliteStore store(dir_.path().toStdString());
            ServerOptions options;
            options.floodCapacity = 1 << 30; // the bench sends far faster than a person
            QString error;
            for (int attempt = 0; attempt < 200; ++attempt) {
                options.portOffset = 20000 + 211 * ((getpid() + attempt * 37) % 150);
                RoomServer server(store, options);
                if (!server.Listen(&error))
                    continue;
                ready.set_value(options.portOffset);
                QEventLoop().exec(); // until quit()
                return;
            }
            ready.set_value(-1);
        }));
        thread_->start();
        portOffset_ = offset.get();
    }
    ~ServerThread() {
        thread_->quit();
        thread_->wait();
    }
    int portOffset() const { return portOffset_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QThread> thread_;
    int portOffset_ = -1;
};

// Blocking record I/O for the measuring side.
template <class Record> class Client {
public:
    bool Connect(int port) {
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return socket_.waitForConnected(kWaitMs);
    }
    void Send(const Record& record) {
        WriteRecord(socket_, record);
        socket_.flush();
    }
    bool Next(Record& out) {
        for (;;) {
            if (decoder_.DecodeNext(scratch_) == DecodeStatus::Ok) {
                out = std::move(scratch_);
                scratch_ = Record();
                return true;
            }
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(kWaitMs))
                return false;
            const QByteArray bytes = socket_.readAll();
            decoder_.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }

private:
    QTcpSocket socket_;
    RecordDecoder<Record> decoder_;
    Record scratch_;
};

// Logs `name` in on a connection of its own; false when no acceptance came.
bool LogIn(int offset, const std::string& name, CdbMsg& reply) {
    Client<CdbMsg> account;
    if (!account.Connect(PortFor(Channel::Account, 0, offset)))
        return false;
    CdbMsg login;
    login.code = account::kLogin;
    login.name = name;
    login.password = "password";
    account.Send(login);
    return account.Next(reply) && reply.code == account::kLoginAccepted;
}

std::unique_ptr<Client<CMsg>> EnterRoom(int offset, const std::string& name) {
    CdbMsg reply;
    if (!LogIn(offset, name, reply))
        return nullptr;
    auto client = std::make_unique<Client<CMsg>>();
    if (!client->Connect(PortFor(Channel::Text, 0, offset)))
        return nullptr;
    CMsg enter;
    enter.type = record_type::kEnter;
    enter.from = MakeFullName(reply.image, reply.grade, name, "");
    enter.text = "12:00:00";
    client->Send(enter);
    return client;
}

CMsg ChatLine(const std::string& name) {
    CMsg line;
    line.type = "3";
    line.from = MakeFullName(0, 1, name, "");
    line.to = Gbk("所有人");
    line.text = Gbk("大家好，今天的会议改到下午三点，请准时参加。");
    line.clr = "255,0,0";
    return line;
}

// Reads records until the enter notice of `name`.
bool SkipUntilEnterOf(Client<CMsg>& client, const std::string& name) {
    CMsg record;
    while (client.Next(record))
        if (record.type == record_type::kEnter && BareName(record.from) == name)
            return true;
    return false;
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The relay from one user to another. `background`, when given, runs meanwhile on a thread of
// its own with the server's port offset and stops when asked to (interruption).
void MeasureRelay(benchmark::State& state, const std::function<void(int offset)>& background) {
    ServerThread server(2);
    auto sender = EnterRoom(server.portOffset(), UserName(0));
    auto receiver = sender ? EnterRoom(server.portOffset(), UserName(1)) : nullptr;
    if (!receiver || !SkipUntilEnterOf(*sender, UserName(1)) ||
        !SkipUntilEnterOf(*receiver, UserName(1))) {
        state.SkipWithError("could not enter the room");
        return;
    }
    std::unique_ptr<QThread> load;
    if (background) {
        load.reset(QThread::create(background, server.portOffset()));
        load->start();
    }
    const CMsg line = ChatLine(UserName(0));
    std::vector<double> micros;
    CMsg got;
    for (auto _ : state) {
        const auto start = Clock::now();
        sender->Send(line);
        if (!receiver->Next(got)) {
            state.SkipWithError("relay timed out");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
        sender->Next(got); // the sender's own copy
    }
    ReportPercentiles(state, micros);
    if (load) {
        load->requestInterruption();
        load->wait();
    }
}

void BM_ChatRelayOneToOne(benchmark::State& state) {
    MeasureRelay(state, nullptr);
}
BENCHMARK(BM_ChatRelayOneToOne)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ChatRelayDuringLogins(benchmark::State& state) {
    std::atomic<int> logins{0};
    MeasureRelay(state, [&logins](int offset) {
        CdbMsg reply;
        while (!QThread::currentThread()->isInterruptionRequested() &&
               LogIn(offset, kDefaultCostUser, reply))
            ++logins;
    });
    state.counters["logins"] = logins.load();
}
// Long enough for dozens of logins, however fast the lines go.
BENCHMARK(BM_ChatRelayDuringLogins)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_PlainTcpEchoRoundTrip(benchmark::State& state) {
    // The floor under the relay: the same bytes to a bare echo on another thread and back.
    std::unique_ptr<QThread> thread;
    const quint16 echoPort = bench::StartEcho(thread);
    Client<CMsg> client;
    if (!client.Connect(echoPort)) {
        state.SkipWithError("no echo server");
    } else {
        const CMsg line = ChatLine(UserName(0));
        std::vector<double> micros;
        CMsg got;
        for (auto _ : state) {
            const auto start = Clock::now();
            client.Send(line);
            if (!client.Next(got)) {
                state.SkipWithError("echo timed out");
                break;
            }
            const std::chrono::duration<double> elapsed = Clock::now() - start;
            state.SetIterationTime(elapsed.count());
            micros.push_back(elapsed.count() * 1e6);
        }
        ReportPercentiles(state, micros);
    }
    thread->quit();
    thread->wait();
}
BENCHMARK(BM_PlainTcpEchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FanOutTo250(benchmark::State& state) {
    ServerThread server(kFanOutUsers);
    std::vector<std::unique_ptr<Client<CMsg>>> users;
    for (int i = 0; i < kFanOutUsers; ++i) {
        users.push_back(EnterRoom(server.portOffset(), UserName(i)));
        if (!users.back()) {
            state.SkipWithError("could not enter the room");
            return;
        }
    }
    const std::string last = UserName(kFanOutUsers - 1);
    for (auto& user : users) {
        if (!SkipUntilEnterOf(*user, last)) {
            state.SkipWithError("enter notices missing");
            return;
        }
    }
    const CMsg line = ChatLine(UserName(0));
    std::vector<double> micros;
    CMsg got;
    for (auto _ : state) {
        const auto start = Clock::now();
        users[0]->Send(line);
        for (auto& user : users) {
            if (!user->Next(got)) {
                state.SkipWithError("fan-out timed out");
                return;
            }
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
    }
    ReportPercentiles(state, micros);
    state.counters["users"] = kFanOutUsers;
}
BENCHMARK(BM_FanOutTo250)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The event loop the server runs on in use.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
