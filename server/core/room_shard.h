// A thread of the room server and the rooms it serves: room r belongs to shard r % shards. All
// channels of a room are served on its shard's thread, so a relay touches nothing another
// thread uses; what rooms share (presence, and the store through its own thread) is safe to use
// from any thread.
#pragma once

#include "server/core/accepted_sockets.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/session_gate.h"
#include "server/core/side_channels.h"
#include "server/core/store_thread.h"
#include "server/core/text_rooms.h"
#include "server/core/thread_mailbox.h"
#include "server/files/file_rooms.h"
#include "server/media/media_rooms.h"
#include "server/whiteboard/board_rooms.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

class QTcpSocket;

namespace kestrel::server {

// The per-room services of one shard (the files after the boards they ask about the right). Another
// per-room channel is another member here, with its line in Shutdown and its listener in
// RoomServer::Listen.
struct RoomServices {
    RoomServices(StoreThread& store, Presence& presence, const ServerOptions& options)
        : text(store, presence, options), boards(text, unpaired, options),
          media(text, unpaired, options), files(text, boards, options) {}
    // Every connection is closed; text connections get command '9' first.
    void Shutdown() {
        files.Shutdown();
        boards.Shutdown();
        media.Shutdown();
        text.Shutdown();
    }

    TextRooms text;
    // Side connections that belong to nobody yet, of the boards and the media together.
    UnpairedConnections unpaired;
    BoardRooms boards;
    MediaRooms media;
    FileRooms files;
};

class RoomShard {
public:
    using Work = std::function<void(RoomServices&)>;
    // The binding is there for a connection to a TLS port, which opened with a session token.
    using AcceptFn =
        std::function<void(RoomServices&, QTcpSocket*, const std::optional<SessionBinding>&)>;

    // Starts the thread and makes the services on it.
    RoomShard(int index, StoreThread& store, Presence& presence, const ServerOptions& options);
    // The services and their sockets are destroyed on the thread, then the thread ends.
    ~RoomShard();
    RoomShard(const RoomShard&) = delete;
    RoomShard& operator=(const RoomShard&) = delete;

    // From any thread: a socket for the accepted `descriptor` is made on the shard's thread and
    // handed to `accept` there. With `tls` it speaks TLS and is handed on once its session token
    // has come (see SessionGate); `channel` names it in the log until then.
    void Accept(qintptr descriptor, std::shared_ptr<const TlsContext> tls, QString channel,
                AcceptFn accept);
    // From any thread: runs `work` on the shard's thread, after what was asked before.
    void Post(Work work);
    // From another thread: runs `work` on the shard's thread and waits until it has run.
    void Run(const Work& work);
    // From any thread: the services shut down, their sockets write out what is queued until
    // `deadline`, and then `drained` runs on the shard's thread.
    void Shutdown(QDeadlineTimer deadline, std::function<void()> drained);

private:
    QThread thread_;
    // Lives on thread_; all work reaches the thread through it.
    ThreadMailbox mailbox_;
    // Made, used and destroyed on thread_ only.
    std::unique_ptr<AcceptedSockets> sockets_;
    std::unique_ptr<SessionGate> gate_;
    std::unique_ptr<RoomServices> services_;
};

} // namespace kestrel::server
