// The reference room server: one listener per channel and room. The account channel and
// password hashing are served on the thread that made the server; the rooms are spread over a
// few shard threads, each serving all channels of its rooms (text, whiteboard, audio, video,
// files). Further per-room channels are a service in RoomServices and a listener here.
#pragma once

#include "protocol/core/ports.h"
#include "server/core/accepted_sockets.h"
#include "server/core/account_service.h"
#include "server/core/presence.h"
#include "server/core/room_shard.h"
#include "server/core/server_options.h"
#include "server/core/store_thread.h"
#include "server/core/thread_mailbox.h"
#include "server/store/store.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kestrel::server {

// How long the connections have, all together, to write out what is queued for them at shutdown.
inline constexpr int kShutdownFlushMs = 1000;

class RoomServer : public QObject {
    Q_OBJECT
public:
    RoomServer(Store& store, ServerOptions options);
    ~RoomServer() override;

    // Opens every port. On failure, says which port and why, and listens on none.
    bool Listen(QString* error);
    // Every port closes and every text connection gets command '9'; the connections close
    // once they have written out what is queued, and those still writing after
    // kShutdownFlushMs are cut. stopped() follows when every connection is closed.
    void Shutdown();

    const ServerOptions& options() const { return options_; }
    int shardCount() const { return static_cast<int>(shards_.size()); }
    // Bytes the media relays of every shard hold for receivers that do not read (waits for
    // each shard's thread; for tests and diagnostics).
    qint64 MediaHeldBytes() const;

signals:
    void stopped();

private:
    // Called with the current TLS settings for a connection to a TLS port, nullptr for a plain
    // one.
    using DescriptorFn = std::function<void(qintptr, std::shared_ptr<const TlsContext>)>;
    // Listens on plain `port`, on its TLS port, or both, as the options say.
    bool ListenOn(int port, const DescriptorFn& accept, QString* error);
    bool ListenOnPort(int port, std::function<void(qintptr)> accept, QString* error);
    using RoomAcceptFn = std::function<void(RoomServices&, QTcpSocket*, int room,
                                            const std::optional<SessionBinding>&)>;
    bool ListenPerRoom(Channel channel, RoomAcceptFn accept, QString* error);
    RoomShard& ShardOf(int room) { return *shards_[room % shards_.size()]; }
    void PartDrained();
    // Compares the places the store holds for this server with who is in its rooms: a place
    // left over is freed, and a user whose place another server took (this one's lease had run
    // out meanwhile) is ended here.
    void CheckPlaces();

    Store& store_;
    ServerOptions options_;
    Presence presence_;
    std::vector<std::unique_ptr<QTcpServer>> listeners_;
    // The account channel's sockets; declared before the service so that they outlive it.
    AcceptedSockets accountSockets_;
    AccountService accounts_;
    // The shards report back to this thread through it; it outlives them.
    ThreadMailbox mailbox_;
    // The rooms' store work; it outlives the shards that ask it.
    StoreThread storeThread_{store_};
    StoreThread::Client placeChecks_{storeThread_};
    QTimer placeCheckTimer_;
    // Last, so that their threads end first.
    std::vector<std::unique_ptr<RoomShard>> shards_;
    bool stopping_ = false;
    // The shards and the account channel still writing out their last bytes.
    int draining_ = 0;
};

} // namespace kestrel::server
