// How a server instance listens and what it tolerates from its peers.
#pragma once

#include "server/core/hash_jobs.h"
#include "server/core/password.h"
#include "server/core/record_link.h"

#include <QHostAddress>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace kestrel::server {

class ServerTlsContext;

// A holder's pace: `burst` at once, refilled evenly over `window`. What goes beyond is dropped.
struct Pace {
    int burst = 0;
    std::chrono::milliseconds window{0};
};

struct BoardLimits {
    // Opening the whiteboard asks for the picture list on the text channel right after the
    // board connects: a connection and such a request this close together belong together.
    std::chrono::milliseconds pairWindow{2000};
    // The holder's records: twice the pace the legacy client keeps.
    Pace records{8, std::chrono::milliseconds(12000)};
};

struct MediaLimits {
    // An audio or video connection that belongs to no member yet (a client may connect before
    // its enter record) waits this long for its user, then it is closed.
    std::chrono::milliseconds pairTimeout{10000};
    // The holder's video bytes pausing this long end the picture they carry: a client sends one
    // picture per write, so the relay need not wait for the next one's start code.
    std::chrono::milliseconds picturePause{8};
    // The holder's sound in bytes (twice real time at 8000 one-byte samples a second) and
    // pictures.
    Pace audioBytes{32000, std::chrono::milliseconds(2000)};
    Pace pictures{30, std::chrono::milliseconds(1000)};
};

struct FileLimits {
    // Where shared files and room pictures are kept; empty: files are not shared.
    std::filesystem::path folder;
    // The pictures a room starts with, "1.bmp" to "20.bmp"; one that is missing stays empty.
    std::filesystem::path defaultPictures;
    // After the go-ahead, the upload connection must come within this time.
    std::chrono::milliseconds uploadWait{60000};
    // A transfer must end within this time (the client gives up on an upload after about 101
    // seconds).
    std::chrono::milliseconds transferTime{120000};
    // A download connection closes after this long without a byte in or out.
    std::chrono::milliseconds downloadSilence{10000};
    // Uploads granted or running at once.
    int uploadsPerUser = 2;
    int uploadsPerRoom = 4;
    // Downloads served at once, per address and per room; more wait their turn. An address may
    // have as many download connections as it has members in the room plus
    // `downloadsSparePerAddress`, and a room as many waiting as it has members.
    int downloadsPerAddress = 4;
    int downloadsPerRoom = 16;
    int downloadsSparePerAddress = 2;
    // Shared documents stay this long, and a room keeps at most this many bytes of them; the
    // oldest go first.
    std::chrono::milliseconds documentLifetime{24 * 3600 * 1000};
    std::uint64_t documentBytesPerRoom = 64u << 20;
};

// The TLS port of plain port P is P + portShift: Kestrel peers encrypt there, legacy peers keep
// the plain ports.
struct TlsOptions {
    // User-provided: GCC 12 takes the value-initialised shared pointer of a `{}` temporary for
    // an uninitialised one.
    TlsOptions() {}
    enum class Ports { PlainOnly, PlainAndTls, TlsOnly };
    Ports ports = Ports::PlainOnly;
    int portShift = 10000;
    // Needed unless the ports are plain only; shared by every thread.
    std::shared_ptr<ServerTlsContext> context;
    // A connection to a TLS room port must finish its handshake and send its session token
    // record within this time.
    std::chrono::milliseconds tokenWait{10000};
};

struct ServerOptions {
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    int portOffset = 0;
    TlsOptions tls;
    LinkLimits link;
    // Records one user may send: this many at once, refilled over the window. Well above the
    // client's own limit of four lines in twelve seconds.
    int floodCapacity = 20;
    std::chrono::milliseconds floodWindow{10000};
    HashCost hashCost = InteractiveHashCost();
    // Threads serving the rooms (room r on thread r % threads); 0: one per core. At most ten.
    int roomThreads = 0;
    // How often the places the store holds for this server are compared with who is in its
    // rooms; as often as its lease is renewed.
    std::chrono::milliseconds placeCheckInterval{10000};
    HashJobLimits hashJobs;
    BoardLimits board;
    MediaLimits media;
    FileLimits files;
};

} // namespace kestrel::server
