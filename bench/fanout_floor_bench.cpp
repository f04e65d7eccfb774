// What one copy of a relayed record costs the machine at the least: what an ideal relay does
// and nothing more. One thread writes a small record to each socket of a room (one `send` each,
// nonblocking, TCP_NODELAY as the server sets it) on loopback; reader threads drain the other
// ends on epoll. Reports the writer thread's CPU (user and system) per write, and the readers'
// CPU per copy, for a room of U among C connections, lines paced as a chat relay sees them or
// sent back to back. No Qt, no server code: this is the floor the kernel sets.
//
//   fanout_floor_bench [--room U] [--lines L] [--bytes B] [--readers T] [--interval-us I]
//                      [--connections C ...]   (several give one row each; default 250 2500)
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Defaults give rooms of 250 among 250 or 2500 connections, 400 lines of 60 bytes, two readers.
struct Options {
    int room = 250;
    int lines = 400;
    int bytes = 60;
    int readers = 2;
    int intervalUs = -1; // below zero: one row paced at 10 ms and one back to back
    // Each count gives one row per pace; empty after parsing is replaced by 250 and 2500.
    std::vector<int> connections;
};

// Reports errno with the step that failed and exits with status 1; used only for setup failures.
[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "fanout_floor_bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct CpuTimes {
    double user = 0, system = 0;
};

// RUSAGE_THREAD measures only the calling thread, so each reader must read its own numbers.
CpuTimes ThreadCpu() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6,
            static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6};
}

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Connected loopback pairs: the writer's ends (nonblocking, no Nagle) and the readers' ends.
struct Pairs {
    std::vector<int> writerEnds, readerEnds;
    ~Pairs() {
        for (int fd : writerEnds)
            close(fd);
        for (int fd : readerEnds)
            close(fd);
    }
};

// Binding to port 0 lets the kernel choose; getsockname then reads that port back into address for
// the connects.
void Connect(Pairs& pairs, int count) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 4096) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Die("listener");
    const int one = 1;
    for (int i = 0; i < count; ++i) {
        const int reader = socket(AF_INET, SOCK_STREAM, 0);
        // The reader end is connected while still blocking, so the accept below always finds a
        // waiting connection.
        if (reader < 0 || connect(reader, reinterpret_cast<sockaddr*>(&address), length) != 0)
            Die("connect");
        const int writer = accept(listener, nullptr, nullptr);
        if (writer < 0)
            Die("accept");
        setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(reader, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Both ends become nonblocking only after the pair exists: the writer's sends never wait
        // and the readers' drains stop at EAGAIN.
        fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) | O_NONBLOCK);
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
        pairs.writerEnds.push_back(writer);
        pairs.readerEnds.push_back(reader);
    }
    // The listener is no longer needed once every pair is accepted.
    close(listener);
}

// Drains its share of the readers' ends until told to stop; counts bytes and its own CPU.
class Reader {
public:
    // Level-triggered epoll over this reader's share; the thread starts last so Run sees epoll_
    // filled.
    explicit Reader(std::vector<int> fds) : fds_(std::move(fds)) {
        epoll_ = epoll_create1(0);
        for (int fd : fds_) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
                Die("epoll_ctl");
        }
        thread_ = std::thread([this] { Run(); });
    }
    // Run checks stop_ at least every 20 ms through epoll_wait's timeout, so join returns within
    // about that.
    ~Reader() {
        stop_ = true;
        thread_.join();
        close(epoll_);
    }
    long long bytes() const { return bytes_.load(); }
    // Values published by the reader thread itself after each pass, since only it can read its own
    // CPU.
    CpuTimes cpu() const { return {cpuUser_.load(), cpuSystem_.load()}; }

private:
    void Run() {
        std::vector<epoll_event> events(256);
        char buffer[65536];
        while (!stop_) {
            const int ready =
                epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
            for (int i = 0; i < ready; ++i) {
                // Drains each ready socket until read returns 0 or fails, usually with EAGAIN.
                for (;;) {
                    const ssize_t got = read(events[i].data.fd, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    bytes_ += got;
                }
            }
            // Updated every pass, also idle ones, so a reading follows the last bytes within one
            // timeout.
            const CpuTimes now = ThreadCpu();
            cpuUser_ = now.user;
            cpuSystem_ = now.system;
        }
    }

    std::vector<int> fds_;
    int epoll_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytes_{0};
    // std::atomic<double> needs C++20's lock-free floating-point support or a fallback; only load
    // and store are used.
    std::atomic<double> cpuUser_{0}, cpuSystem_{0};
};

// full counts sends that did not go whole; complete says all bytes of the whole sends arrived and
// none fell short.
struct Row {
    int connections = 0, intervalUs = 0;
    long long writes = 0, full = 0;
    CpuTimes writer, readers;
    double wall = 0;
    bool complete = false;
};

Row Measure(const Options& options, int connections, int intervalUs) {
    Pairs pairs;
    Connect(pairs, connections);
    std::vector<std::unique_ptr<Reader>> readers;
    for (int r = 0; r < options.readers; ++r) {
        std::vector<int> share;
        // Round-robin split: with 2 readers and 5 connections, reader 0 gets ends 0, 2, 4 and
        // reader 1 gets 1, 3.
        for (int i = r; i < connections; i += options.readers)
            share.push_back(pairs.readerEnds[static_cast<std::size_t>(i)]);
        readers.push_back(std::make_unique<Reader>(std::move(share)));
    }
    const auto readerCpu = [&readers] {
        CpuTimes sum;
        for (const auto& reader : readers) {
            sum.user += reader->cpu().user;
            sum.system += reader->cpu().system;
        }
        return sum;
    };
    const auto received = [&readers] {
        long long sum = 0;
        for (const auto& reader : readers)
            sum += reader->bytes();
        return sum;
    };
    const std::string record(static_cast<std::size_t>(options.bytes), 'x');
    // Connections split into whole rooms, and lines cycle through them: 2500 / 250 gives 10 rooms;
    // 600 / 250 gives 2, leaving ends 500 to 599 unwritten.
    const int rooms = std::max(1, connections / options.room);
    Row row;
    row.connections = connections;
    row.intervalUs = intervalUs;
    const CpuTimes readersBefore = readerCpu();
    const CpuTimes before = ThreadCpu();
    const double started = Now(CLOCK_MONOTONIC);
    double busy = 0;
    for (int line = 0; line < options.lines; ++line) {
        const int first = (line % rooms) * options.room;
        // The thread CPU clock times only the send loop, so usleep between lines is left out of
        // busy.
        const double t0 = Now(CLOCK_THREAD_CPUTIME_ID);
        for (int i = first; i < first + options.room && i < connections; ++i) {
            const ssize_t sent = send(pairs.writerEnds[static_cast<std::size_t>(i)], record.data(),
                                      record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            // A short send or an EAGAIN means the socket buffer was full; the row is then marked
            // incomplete.
            if (sent != static_cast<ssize_t>(record.size()))
                ++row.full;
            ++row.writes;
        }
        busy += Now(CLOCK_THREAD_CPUTIME_ID) - t0;
        if (intervalUs > 0)
            usleep(static_cast<useconds_t>(intervalUs));
    }
    const CpuTimes after = ThreadCpu();
    // Only whole sends count toward the expected bytes.
    const long long expected = (row.writes - row.full) * options.bytes;
    // Waits up to ten seconds for the readers to catch up, polling every millisecond.
    const double deadline = Now(CLOCK_MONOTONIC) + 10;
    while (received() < expected && Now(CLOCK_MONOTONIC) < deadline)
        usleep(1000);
    row.wall = Now(CLOCK_MONOTONIC) - started;
    // Let each reader take its CPU reading after the last bytes.
    usleep(50000);
    // Exact equality: any shortfall, or bytes from short sends, leaves the row marked as not
    // delivered.
    row.complete = received() == expected && row.full == 0;
    row.writer = {after.user - before.user, after.system - before.system};
    // The thread clock is finer than getrusage; split it as getrusage does.
    const double total = row.writer.user + row.writer.system;
    // Guards division by zero when getrusage saw no time. Example: busy 0.02 s, user 0.004 and
    // system 0.012 give user 0.005 and system 0.015.
    if (total > 0) {
        row.writer.user = busy * row.writer.user / total;
        row.writer.system = busy * row.writer.system / total;
    }
    const CpuTimes readersAfter = readerCpu();
    row.readers = {readersAfter.user - readersBefore.user,
                   readersAfter.system - readersBefore.system};
    return row;
}

// Returns false on an unknown key, a missing value, a nonpositive room, line, byte or reader
// count, or a connection count below the room size.
bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        const auto next = [&](int& out) {
            if (i + 1 >= argc)
                return false;
            // atoi gives 0 for text that is not a number, which the positive checks then refuse.
            out = std::atoi(argv[++i]);
            return true;
        };
        bool ok = true;
        if (key == "--room")
            ok = next(options.room) && options.room > 0;
        else if (key == "--lines")
            ok = next(options.lines) && options.lines > 0;
        else if (key == "--bytes")
            ok = next(options.bytes) && options.bytes > 0;
        else if (key == "--readers")
            ok = next(options.readers) && options.readers > 0;
        else if (key == "--interval-us")
            ok = next(options.intervalUs);
        else if (key == "--connections") {
            // Takes every following argument not starting with '-', so "--connections 250 2500"
            // gives two counts.
            while (i + 1 < argc && argv[i + 1][0] != '-')
                options.connections.push_back(std::atoi(argv[++i]));
            ok = !options.connections.empty();
        } else
            ok = false;
        if (!ok)
            return false;
    }
    if (options.connections.empty())
        options.connections = {250, 2500};
    // Each count must hold at least one room, so rooms in Measure is at least 1 from the data too.
    return std::all_of(options.connections.begin(), options.connections.end(),
                       [&](int c) { return c >= options.room; });
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: fanout_floor_bench [--room U] [--lines L] [--bytes B] "
                             "[--readers T] [--interval-us I] [--connections C ...]\n");
        return 2;
    }
    // Raises the soft descriptor limit to the hard one: each connection takes two descriptors,
    // 5000 for 2500 connections.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    // A negative interval, including the default -1, gives two rows per count: paced at 10 ms and
    // back to back.
    std::vector<int> intervals = {options.intervalUs};
    if (options.intervalUs < 0)
        intervals = {10000, 0};
    std::printf("%d-byte records to rooms of %d, %d lines a row, %d reader thread(s)\n",
                options.bytes, options.room, options.lines, options.readers);
    std::printf("%11s %9s | %-24s | %-24s | %s\n", "connections", "pace", "writer us a write",
                "readers us a copy", "copies");
    std::printf("%11s %9s | %7s %7s %8s | %7s %7s %8s |\n", "", "", "user", "system", "total",
                "user", "system", "total");
    for (int connections : options.connections) {
        for (int interval : intervals) {
            const Row row = Measure(options, connections, interval);
            const double writes = static_cast<double>(row.writes);
            // Example: 10000 us gives to_string(10.0) = "10.000000", cut to "10.0 ms".
            const std::string pace =
                interval > 0 ? std::to_string(interval / 1000.0).substr(0, 4) + " ms" : "none";
            std::printf("%11d %9s | %7.2f %7.2f %8.2f | %7.2f %7.2f %8.2f | %lld%s\n",
                        row.connections, pace.c_str(), 1e6 * row.writer.user / writes,
                        1e6 * row.writer.system / writes,
                        1e6 * (row.writer.user + row.writer.system) / writes,
                        1e6 * row.readers.user / writes, 1e6 * row.readers.system / writes,
                        1e6 * (row.readers.user + row.readers.system) / writes, row.writes,
                        row.complete ? "" : " (NOT all delivered)");
        }
    }
    // Rows short of delivery are flagged in the output, not in the exit status.
    return 0;
}
