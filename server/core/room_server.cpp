#include "server/core/room_server.h"

#include <QTcpServer>
#include <QThread>
#include <algorithm>

namespace kestrel::server {

namespace {

// Hands each accepted descriptor on, to be made a socket on the thread that serves it.
class HandOffListener : public QTcpServer {
public:
    explicit HandOffListener(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

private:
    std::function<void(qintptr)> accept_;
};

// The shard threads `options` ask for: its count when set, else one per core, one to ten.
int RoomThreadCount(const ServerOptions& options) {
    const int wanted = options.roomThreads > 0 ? options.roomThreads : QThread::idealThreadCount();
    return std::clamp(wanted, 1, kRoomCount);
}

} // namespace

RoomServer::RoomServer(Store& store, ServerOptions options)
    : store_(store), options_(std::move(options)),
      accounts_(
          store_, presence_,
          [this](const Account& account) {
              for (auto& shard : shards_)
                  shard->Post(
                      [account](RoomServices& rooms) { rooms.text.ProfileChanged(account); });
          },
          options_) {
    const int count = RoomThreadCount(options_);
    for (int index = 0; index < count; ++index)
        shards_.push_back(std::make_unique<RoomShard>(index, store_, presence_, options_));
}

RoomServer::~RoomServer() {
    Shutdown();
}

bool RoomServer::Listen(QString* error) {
    const TlsOptions& tls = options_.tls;
    if (tls.ports != TlsOptions::Ports::PlainOnly) {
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
    const bool ok = ListenOn(
                        PortFor(Channel::Account, 0, options_.portOffset),
                        [this](qintptr descriptor, const TlsContext* tls) {
                            if (QTcpSocket* socket = accountSockets_.Adopt(descriptor, tls))
                                accounts_.Accept(socket);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Text,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.text.Accept(socket, room);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Whiteboard,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.boards.Accept(socket, room);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Audio,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.media.Accept(socket, room, MediaKind::Audio);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::Video,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.media.Accept(socket, room, MediaKind::Video);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::FileUpload,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.files.AcceptUpload(socket, room);
                        },
                        error) &&
                    ListenPerRoom(
                        Channel::FileDownload,
                        [](RoomServices& rooms, QTcpSocket* socket, int room) {
                            rooms.files.AcceptDownload(socket, room);
                        },
                        error);
    if (!ok)
        listeners_.clear();
    return ok;
}

bool RoomServer::ListenPerRoom(Channel channel, RoomAcceptFn accept, QString* error) {
    for (int room = 0; room < kRoomCount; ++room) {
        RoomShard& shard = ShardOf(room);
        if (!ListenOn(
                PortFor(channel, room, options_.portOffset),
                [&shard, accept, room](qintptr descriptor, const TlsContext* tls) {
                    shard.Accept(descriptor, tls,
                                 [accept, room](RoomServices& rooms, QTcpSocket* socket) {
                                     accept(rooms, socket, room);
                                 });
                },
                error))
            return false;
    }
    return true;
}

bool RoomServer::ListenOn(int port, const DescriptorFn& accept, QString* error) {
    const TlsOptions& tls = options_.tls;
    const TlsContext* context = tls.context.get();
    if (tls.ports != TlsOptions::Ports::TlsOnly &&
        !ListenOnPort(
            port, [accept](qintptr descriptor) { accept(descriptor, nullptr); }, error))
        return false;
    return tls.ports == TlsOptions::Ports::PlainOnly ||
           ListenOnPort(
               port + tls.portShift,
               [accept, context](qintptr descriptor) { accept(descriptor, context); }, error);
}

bool RoomServer::ListenOnPort(int port, std::function<void(qintptr)> accept, QString* error) {
    auto listener = std::make_unique<HandOffListener>(std::move(accept));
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
    if (stopping_)
        return;
    stopping_ = true;
    for (auto& listener : listeners_)
        listener->close();
    // One deadline for every thread, however long each takes to get to it.
    const QDeadlineTimer deadline(kShutdownFlushMs);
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
    if (--draining_ == 0)
        emit stopped();
}

} // namespace kestrel::server
