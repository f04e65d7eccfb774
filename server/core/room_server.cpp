/*
 * Runs the reference room server. The constructor makes the shard threads and the account service,
 * and starts a timer that calls CheckPlaces. Listen checks the TLS settings, then opens the
 * account port, then every room's port for each channel. Each listener passes the raw descriptor
 * on, so the socket is made on the thread that serves it: the account connections on this thread,
 * and a room's connections on that room's shard. Shutdown closes the listeners and lets every
 * shard and the account sockets drain against one deadline. It counts each part down in
 * PartDrained until stopped() is emitted.
 */
#include "server/core/room_server.h"

#include "net/gbk_qt.h"
#include "server/core/tls_identity.h"

#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <map>
#include <set>

namespace kestrel::server {

namespace {

// Hands each accepted descriptor on, to be made a socket on the thread that serves it.
class HandOffListener : public QTcpServer {
public:
    explicit HandOffListener(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

protected:
    // Overriding this keeps QTcpServer from making a socket on the listener's thread; only the
    // descriptor travels, so the socket can belong to the thread that adopts it.
    void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

private:
    std::function<void(qintptr)> accept_;
};

// How the log names a connection of `channel` in `room` before its service has it.
QString ChannelLabel(Channel channel, int room) {
    const char* name = "";
    switch (channel) {
    case Channel::Text:
        name = "text";
        break;
    case Channel::Whiteboard:
        name = "board";
        break;
    case Channel::Audio:
        name = "audio";
        break;
    case Channel::Video:
        name = "video";
        break;
    case Channel::FileUpload:
        name = "upload";
        break;
    case Channel::FileDownload:
        name = "download";
        break;
    case Channel::Account:
        name = "account";
        break;
    }
    // For example, a whiteboard connection to room 3 is logged as "board[3]".
    return QStringLiteral("%1[%2]").arg(QLatin1String(name)).arg(room);
}

// The shard threads `options` ask for: its count when set, else one per core, one to ten.
int RoomThreadCount(const ServerOptions& options) {
    // Example: with roomThreads 0 on a machine reporting 4 ideal threads, there are 4 shards and
    // room 5 goes to shard 5 % 4 = 1. Clamping to kRoomCount keeps any shard from having no room.
    const int wanted = options.roomThreads > 0 ? options.roomThreads : QThread::idealThreadCount();
    return std::clamp(wanted, 1, kRoomCount);
}

} // namespace

RoomServer::RoomServer(Store& store, ServerOptions options)
    : store_(store), options_(std::move(options)),
      accounts_(
          store_, presence_,
          [this](const Account& account) {
              // The user may be in a room on any shard, so every shard is told. The account is
              // captured by value because the work runs later on each shard's thread.
              for (auto& shard : shards_)
                  shard->Post(
                      [account](RoomServices& rooms) { rooms.text.ProfileChanged(account); });
          },
          options_) {
    const int count = RoomThreadCount(options_);
    for (int index = 0; index < count; ++index)
        shards_.push_back(std::make_unique<RoomShard>(index, storeThread_, presence_, options_));
    placeCheckTimer_.setInterval(options_.placeCheckInterval);
    connect(&placeCheckTimer_, &QTimer::timeout, this, &RoomServer::CheckPlaces);
    placeCheckTimer_.start();
}

void RoomServer::CheckPlaces() {
    struct Ended {
        std::string name;
        int room;
    };
    // The first lambda runs on the store thread and returns the sessions to end; the second
    // receives that vector.
    placeChecks_.Run(
        [&presence = presence_](Store& store) {
            std::vector<Ended> ended;
            const auto held = store.HeldPlaces();
            // If the store cannot list its held places, nothing is freed and nobody is ended this
            // round.
            if (!held)
                return ended;
            // Both read on the store thread, where every admission takes presence and place in
            // one step: no user is between the two here.
            const std::map<std::string, int> present = presence.Rooms();
            // As a set, a name listed twice in the store's list is compared and freed only once.
            const std::set<std::string> heldNames(held->begin(), held->end());
            for (const std::string& name : heldNames)
                if (present.count(name) == 0)
                    store.FreePlace(name);
            // Example: the store holds {a, b} and presence has {b: room 3, c: room 7}. Then a's
            // place is freed, and c is ended on the shard of room 7.
            for (const auto& [name, room] : present)
                if (heldNames.count(name) == 0)
                    ended.push_back({name, room});
            return ended;
        },
        [this](const std::vector<Ended>& ended) {
            // Once Shutdown has begun, the shards are draining, and no further session work is
            // posted to them.
            if (stopping_)
                return;
            for (const Ended& user : ended) {
                qWarning().noquote() << "store:" << FromGbk(user.name)
                                     << "was admitted by another server while this one's lease "
                                        "had run out; ending the session here";
                // The name is copied into the work because it runs on the shard's thread after
                // this vector is gone.
                ShardOf(user.room).Post([name = user.name](RoomServices& rooms) {
                    rooms.text.EndSession(name, QStringLiteral("now in a room on another server"));
                });
            }
        });
}

RoomServer::~RoomServer() {
    // Shutdown returns at once if it has already run, so an explicit call followed by destruction
    // is harmless.
    Shutdown();
}

bool RoomServer::Listen(QString* error) {
    const TlsOptions& tls = options_.tls;
    if (tls.ports != TlsOptions::Ports::PlainOnly) {
        // Only this port is checked against the 65535 limit once the shift is added. For example,
        // if it were 60000 with a shift of 10000, the TLS port would be 70000 and Listen fails
        // before opening anything.
        const int highest = PortFor(Channel::FileDownload, kRoomCount - 1, options_.portOffset);
        if (!tls.context || tls.portShift < 1 || highest + tls.portShift > 65535) {
            *error = tls.context ? QStringLiteral("TLS port shift %1 with port offset %2 would put "
                                                  "port %3 above 65535")
                                       .arg(tls.portShift)
                                       .arg(options_.portOffset)
                                       .arg(highest + tls.portShift)
                                 : QStringLiteral("TLS ports need a certificate");
            return false;
        }
    }
    // The && chain stops at the first port that cannot be opened. The account port is opened
    // first, then all rooms of each channel in turn.
    const bool ok = ListenOn(
                        PortFor(Channel::Account, 0, options_.portOffset),
                        [this](qintptr descriptor, std::shared_ptr<const TlsContext> tls) {
                            // Account connections are adopted on this thread. A descriptor that
                            // Adopt turns down yields no socket and is dropped.
                            if (QTcpSocket* socket = accountSockets_.Adopt(descriptor, tls.get()))
                                accounts_.Accept(socket);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Text,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.text.Accept(socket, room, binding);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Whiteboard,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.boards.Accept(socket, room, binding);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Audio,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.media.Accept(socket, room, MediaKind::Audio, binding);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Video,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.media.Accept(socket, room, MediaKind::Video, binding);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::FileUpload,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.files.AcceptUpload(socket, room, binding);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::FileDownload,
                        [](RoomServices& rooms, QTcpSocket* socket, int room,
                           const std::optional<SessionBinding>& binding) {
                            rooms.files.AcceptDownload(socket, room, binding);
                        },
                        error);
    // Destroying the QTcpServer objects closes every port opened before the failure, so a failed
    // Listen leaves nothing listening.
    if (!ok)
        listeners_.clear();
    return ok;
}

bool RoomServer::ListenPerRoom(Channel channel, RoomAcceptFn accept, QString* error) {
    for (int room = 0; room < kRoomCount; ++room) {
        // The shard is captured by reference. shards_ is filled only in the constructor, so the
        // reference stays valid for as long as the listener lives.
        RoomShard& shard = ShardOf(room);
        if (!ListenOn(
                PortFor(channel, room, options_.portOffset),
                [&shard, accept, room, channel](qintptr descriptor,
                                                std::shared_ptr<const TlsContext> tls) {
                    // The listener's thread does no socket work: the descriptor, its TLS settings
                    // and a log label are queued to the room's shard.
                    shard.Accept(descriptor, std::move(tls), ChannelLabel(channel, room),
                                 [accept, room](RoomServices& rooms, QTcpSocket* socket,
                                                const std::optional<SessionBinding>& binding) {
                                     accept(rooms, socket, room, binding);
                                 });
                },
                error))
            return false;
    }
    return true;
}

bool RoomServer::ListenOn(int port, const DescriptorFn& accept, QString* error) {
    const TlsOptions& tls = options_.tls;
    // Example: with port 5000, a shift of 10000 and PlainAndTls, listeners open on 5000 (plain,
    // nullptr context) and 15000 (TLS). PlainOnly opens just 5000, and TlsOnly just 15000.
    if (tls.ports != TlsOptions::Ports::TlsOnly &&
        !ListenOnPort(
            port, [accept](qintptr descriptor) { accept(descriptor, nullptr); }, error))
        return false;
    // Each connection takes the settings current when it comes: a renewed certificate applies
    // from the next one on.
    return tls.ports == TlsOptions::Ports::PlainOnly ||
           ListenOnPort(
               port + tls.portShift,
               [accept, context = tls.context](qintptr descriptor) {
                   accept(descriptor, context->Current());
               },
               error);
}

bool RoomServer::ListenOnPort(int port, std::function<void(qintptr)> accept, QString* error) {
    auto listener = std::make_unique<HandOffListener>(std::move(accept));
    // Binds to options_.listen. On failure the listener is destroyed here and never joins
    // listeners_, and the message is written only if error is non-null.
    if (!listener->listen(options_.listen, static_cast<quint16>(port))) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(options_.listen.toString())
                         .arg(port)
                         .arg(listener->errorString());
        return false;
    }
    listeners_.push_back(std::move(listener));
    return true;
}

void RoomServer::Shutdown() {
    // Guards against a second run, for example from the destructor after an explicit call.
    if (stopping_)
        return;
    stopping_ = true;
    placeCheckTimer_.stop();
    // The listeners are closed first, so no new descriptor reaches a draining shard.
    for (auto& listener : listeners_)
        listener->close();
    // One deadline for every thread, however long each takes to get to it.
    const QDeadlineTimer deadline(kShutdownFlushMs);
    // One part for each shard and one for the account sockets. PartDrained counts this down to
    // zero.
    draining_ = static_cast<int>(shards_.size()) + 1;
    for (auto& shard : shards_)
        shard->Shutdown(deadline, [this] { mailbox_.Post([this] { PartDrained(); }); });
    accounts_.Shutdown();
    connect(&accountSockets_, &AcceptedSockets::drained, this, &RoomServer::PartDrained);
    accountSockets_.Drain(deadline);
}

qint64 RoomServer::MediaHeldBytes() const {
    qint64 held = 0;
    for (const auto& shard : shards_)
        shard->Run([&held](RoomServices& rooms) { held += rooms.media.HeldBytes(); });
    return held;
}

void RoomServer::PartDrained() {
    // The last part to finish brings the count to zero and emits stopped() once.
    if (--draining_ == 0)
        emit stopped();
}

} // namespace kestrel::server
