// The room server under load, measured from real sockets: the relay of a chat line from one
// user to another beside a plain TCP echo round trip in the same run, the same relay while
// another client logs in over and over, the fan-out of one line to 250 users in one room, chat
// in ten rooms beside a holder flooding room 1's whiteboard, sound and video, and 249 members
// behind one address (a full room but its host) fetching a 3 MB document at once beside a single
// download.
// The server runs on its own thread, as it would in its own process.
#include "bench/bench_doubles.h"
#include "net/record_socket.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/wire_constants.h"
#include "protocol/files/zip_archive.h"
#include "protocol/whiteboard/board_msg.h"
#include "server/core/password.h"
#include "server/core/room_server.h"
#include "server/store/server_lease.h"
#include "server/store/sqlite_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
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
// prepared before it starts. Every room takes as many users as the protocol allows; the first
// user is a host in every room; shared files are kept.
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
            for (int index = 0; index < kRoomCount; ++index) {
                RoomSettings room = store.Rooms()[index];
                room.limit = kMaxRoomLimit;
                store.SetRoom(index, room);
                store.SetLevel(UserName(0), index, kHostLevel);
            }
        }
        std::promise<int> ready;
        auto offset = ready.get_future();
        thread_.reset(QThread::create([this, &ready] {
            SqliteStore store(dir_.path().toStdString());
            ServerLease lease(store);
            QString error;
            if (!lease.Take(&error)) {
                ready.set_value(-1);
                return;
            }
            ServerOptions options;
            options.floodCapacity = 1 << 30; // the bench sends far faster than a person
            options.files.folder = (dir_.path() + QStringLiteral("/files")).toStdString();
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
    std::filesystem::path folder() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QThread> thread_;
    int portOffset_ = -1;
};

// Blocking record I/O for the measuring side.
template <class Record> class Client {
public:
    bool Connect(int port, const QHostAddress& local = QHostAddress(QHostAddress::LocalHost)) {
        socket_.bind(local);
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return socket_.waitForConnected(kWaitMs);
    }
    void Send(const Record& record) {
        WriteRecord(socket_, record);
        socket_.flush();
    }
    QTcpSocket& socket() { return socket_; }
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
bool LogIn(int offset, const std::string& name, CdbMsg& reply,
           const QHostAddress& local = QHostAddress(QHostAddress::LocalHost)) {
    Client<CdbMsg> account;
    if (!account.Connect(PortFor(Channel::Account, 0, offset), local))
        return false;
    CdbMsg login;
    login.code = account::kLogin;
    login.name = name;
    login.password = "password";
    account.Send(login);
    return account.Next(reply) && reply.code == account::kLoginAccepted;
}

std::unique_ptr<Client<CMsg>>
EnterRoom(int offset, const std::string& name, int room = 0,
          const QHostAddress& local = QHostAddress(QHostAddress::LocalHost)) {
    CdbMsg reply;
    if (!LogIn(offset, name, reply, local))
        return nullptr;
    auto client = std::make_unique<Client<CMsg>>();
    if (!client->Connect(PortFor(Channel::Text, room, offset), local))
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

// The command char of a record's header ('*' for none).
char CommandOf(CMsg record) {
    return record.ParseHeader().command;
}

// A command as a client sends it.
CMsg CommandLine(const std::string& name, char command, std::string from = {},
                 std::string to = {}) {
    CMsg record;
    record.SetCommandHeader(MakeFullName(0, 1, name, ""), 0, command);
    record.from = std::move(from);
    record.to = std::move(to);
    return record;
}

// Reads records until one with command `command`; false when none came.
bool SkipUntilCommand(Client<CMsg>& client, char command, CMsg* found = nullptr) {
    CMsg record;
    while (client.Next(record)) {
        if (CommandOf(record) == command) {
            if (found)
                *found = record;
            return true;
        }
    }
    return false;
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

// One raw connection whose bytes are read as they come, on the thread's event loop.
class Stream {
public:
    Stream(int port, const QHostAddress& local) {
        socket_.bind(local);
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_,
                         [this] { hash_.addData(socket_.readAll()); });
    }
    bool WaitConnected() { return socket_.waitForConnected(kWaitMs); }
    QTcpSocket& socket() { return socket_; }
    QByteArray Digest() { return hash_.result(); }

private:
    QTcpSocket socket_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// Runs the event loop until `done` holds or `ms` pass; whether it held.
bool Spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.hasExpired(ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Downloads `name` on `count` connections from `local` at once; the milliseconds until the last
// has it all, or -1 when one did not get exactly `expected`.
double DownloadAtOnce(int offset, const std::string& name, int count, const QHostAddress& local,
                      const QByteArray& expected) {
    std::vector<std::unique_ptr<Stream>> streams;
    QElapsedTimer since;
    since.start();
    for (int i = 0; i < count; ++i) {
        streams.push_back(
            std::make_unique<Stream>(PortFor(Channel::FileDownload, 0, offset), local));
        QTcpSocket& socket = streams.back()->socket();
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [&socket, name] {
            socket.write(name.data(), static_cast<qint64>(name.size()));
        });
    }
    const bool closed = Spin(
        [&] {
            return std::all_of(streams.begin(), streams.end(), [](const auto& stream) {
                return stream->socket().state() == QAbstractSocket::UnconnectedState;
            });
        },
        120000);
    const double ms = static_cast<double>(since.nsecsElapsed()) / 1e6;
    const QByteArray digest = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    const bool identical = std::all_of(streams.begin(), streams.end(), [&](const auto& stream) {
        return stream->Digest() == digest;
    });
    return closed && identical ? ms : -1;
}

void BM_CrowdBehindOneAddressFetchesADocument(benchmark::State& state) {
    // A full room: the host who shares, and everyone else behind one address.
    constexpr int kMembers = kMaxRoomLimit - 1;
    const QHostAddress office(QStringLiteral("127.0.0.3"));
    const QHostAddress hostAddress(QStringLiteral("127.0.0.2"));
    ServerThread server(kMembers + 1);
    const int offset = server.portOffset();
    // user0 shares; user1 reads what the room says; the others' text channels are drained on the
    // event loop.
    auto host = EnterRoom(offset, UserName(0), 0, hostAddress);
    auto witness = host ? EnterRoom(offset, UserName(1), 0, office) : nullptr;
    std::vector<std::unique_ptr<Stream>> members;
    for (int i = 2; i <= kMembers && witness; ++i) {
        CdbMsg reply;
        if (!LogIn(offset, UserName(i), reply, office))
            break;
        members.push_back(std::make_unique<Stream>(PortFor(Channel::Text, 0, offset), office));
        if (!members.back()->WaitConnected())
            break;
        CMsg enter;
        enter.type = record_type::kEnter;
        enter.from = MakeFullName(reply.image, reply.grade, UserName(i), "");
        enter.text = "12:00:00";
        members.back()->socket().write(RecordBytes(enter));
        QCoreApplication::processEvents();
    }
    if (!witness || members.size() != kMembers - 1 ||
        !SkipUntilEnterOf(*host, UserName(kMembers)) ||
        !SkipUntilEnterOf(*witness, UserName(kMembers))) {
        state.SkipWithError("could not enter the room");
        return;
    }
    // 3 MB that do not deflate, as one archive.
    const std::filesystem::path source = server.folder() / "shared.doc";
    {
        std::string bytes(3000000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(QRandomGenerator::global()->generate());
        std::ofstream(source, std::ios::binary) << bytes;
    }
    const std::filesystem::path archive = server.folder() / "shared.doc.zip";
    if (!files::MakeArchive(source, archive).ok()) {
        state.SkipWithError("could not make the archive");
        return;
    }
    QByteArray expected;
    {
        std::ifstream in(archive, std::ios::binary);
        expected = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    host->Send(CommandLine(UserName(0), command::kUpload, "doc", std::to_string(expected.size())));
    CMsg announced;
    if (!SkipUntilCommand(*host, command::kUpload)) {
        state.SkipWithError("no go-ahead for the upload");
        return;
    }
    Stream upload(PortFor(Channel::FileUpload, 0, offset), hostAddress);
    if (!upload.WaitConnected()) {
        state.SkipWithError("no upload connection");
        return;
    }
    upload.socket().write(expected);
    while (upload.socket().bytesToWrite() > 0 && upload.socket().waitForBytesWritten(kWaitMs)) {
    }
    if (!SkipUntilCommand(*witness, command::kFileOffered, &announced)) {
        state.SkipWithError("the document was not announced");
        return;
    }
    const std::string name = announced.from;
    for (auto _ : state) {
        const double single = DownloadAtOnce(offset, name, 1, office, expected);
        const double all = DownloadAtOnce(offset, name, kMembers, office, expected);
        if (single < 0 || all < 0) {
            state.SkipWithError("a download did not get the document whole");
            return;
        }
        state.SetIterationTime(all / 1000);
        state.counters["single_ms"] = single;
        state.counters["all_ms"] = all;
        state.counters["members"] = kMembers;
        state.counters["ratio"] = all / single;
    }
}
BENCHMARK(BM_CrowdBehindOneAddressFetchesADocument)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A holder in room 1 sending as fast as its connections take: whiteboard records, sound and
// tiny pictures, each on its own connection, until interrupted. Runs on a thread of its own.
void Flood(int offset, const std::string& name, std::atomic<bool>& ready) {
    const QHostAddress local(QStringLiteral("127.0.0.9"));
    auto text = EnterRoom(offset, name, 1, local);
    Client<CBaibanMsg> board;
    Client<CMsg> audio, video;
    if (!text || !board.Connect(PortFor(Channel::Whiteboard, 1, offset), local) ||
        !audio.Connect(PortFor(Channel::Audio, 1, offset), local) ||
        !video.Connect(PortFor(Channel::Video, 1, offset), local))
        return;
    CBaibanMsg join;
    join.type = std::string(board::kJoin);
    board.Send(join);
    text->Send(CommandLine(name, board_command::kRequest));
    text->Send(CommandLine(name, command::kFloorRequest));
    if (!SkipUntilCommand(*text, board_command::kGranted) ||
        !SkipUntilCommand(*text, command::kFloorGranted))
        return;
    CBaibanMsg edit;
    edit.header[board::kEditMarkIndex] = board::kEditMark;
    edit.type = std::string(board::kEdit);
    edit.lastSlot = 1;
    edit.records[1] = {board::kCircleKind, 10, 20, 110, 120};
    const QByteArray record = RecordBytes(edit);
    const QByteArray sound(800, '\x80');
    QByteArray pictures;
    for (int i = 0; i < 256; ++i)
        pictures += QByteArray::fromStdString(std::string("\0\0\x80", 3)) + static_cast<char>(i);
    ready = true;
    while (!QThread::currentThread()->isInterruptionRequested()) {
        board.socket().write(record);
        audio.socket().write(sound);
        video.socket().write(pictures);
        for (QTcpSocket* socket : {&board.socket(), &audio.socket(), &video.socket()})
            socket->waitForBytesWritten(10);
    }
}

// A chat line in each of the ten rooms in turn, sender to receiver; with the argument 1, a
// holder floods room 1 meanwhile. The rooms share the server's threads, so without its holder
// limits room 1's flood would delay the rooms beside it.
void BM_ChatInTenRoomsBesideAFlood(benchmark::State& state) {
    ServerThread server(2 * kRoomCount + 1);
    const int offset = server.portOffset();
    std::vector<std::unique_ptr<Client<CMsg>>> senders, receivers;
    for (int room = 0; room < kRoomCount; ++room) {
        senders.push_back(EnterRoom(offset, UserName(1 + 2 * room), room));
        receivers.push_back(senders.back() ? EnterRoom(offset, UserName(2 + 2 * room), room)
                                           : nullptr);
        if (!receivers.back() || !SkipUntilEnterOf(*senders.back(), UserName(2 + 2 * room)) ||
            !SkipUntilEnterOf(*receivers.back(), UserName(2 + 2 * room))) {
            state.SkipWithError("could not enter the rooms");
            return;
        }
    }
    std::atomic<bool> flooding{false};
    std::unique_ptr<QThread> flood;
    if (state.range(0) == 1) {
        flood.reset(QThread::create(Flood, offset, UserName(0), std::ref(flooding)));
        flood->start();
        QElapsedTimer since;
        since.start();
        while (!flooding && !since.hasExpired(kWaitMs))
            QThread::msleep(5);
    }
    std::vector<double> micros;
    CMsg got;
    int room = 0;
    for (auto _ : state) {
        // The receivers of room 1 also get the flooder's grants: only chat lines are timed.
        const CMsg line = ChatLine(UserName(1 + 2 * room));
        const auto start = Clock::now();
        senders[room]->Send(line);
        do {
            if (!receivers[room]->Next(got)) {
                state.SkipWithError("relay timed out");
                break;
            }
        } while (CommandOf(got) != '*');
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
        do {
            senders[room]->Next(got); // the sender's own copy
        } while (CommandOf(got) != '*');
        room = (room + 1) % kRoomCount;
    }
    ReportPercentiles(state, micros);
    if (flood) {
        flood->requestInterruption();
        flood->wait();
    }
}
BENCHMARK(BM_ChatInTenRoomsBesideAFlood)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);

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
