// The reference room server: one event loop, one listener per channel and room. The account
// channel and the rooms' text, whiteboard, audio and video channels are served; further per-room
// channels (files) are added with ListenPerRoom and their own service.
#pragma once

#include "protocol/core/ports.h"
#include "server/core/account_service.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/text_rooms.h"
#include "server/media/media_rooms.h"
#include "server/store/store.h"
#include "server/whiteboard/board_rooms.h"

#include <QObject>
#include <QPointer>
#include <QString>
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
    const MediaRooms& media() const { return media_; }

signals:
    void stopped();

private:
    using AcceptFn = std::function<void(QTcpSocket*)>;
    bool ListenOn(int port, AcceptFn accept, QString* error);
    bool ListenPerRoom(Channel channel, std::function<void(QTcpSocket*, int room)> accept,
                       QString* error);
    void CheckStopped();
    void CutClosing();

    Store& store_;
    ServerOptions options_;
    Logins logins_;
    // Declared before the services so that the sockets' parents outlive them.
    std::vector<std::unique_ptr<QTcpServer>> listeners_;
    TextRooms text_;
    BoardRooms boards_;
    MediaRooms media_;
    AccountService accounts_;
    bool stopping_ = false;
    bool stopped_ = false;
    // Connections still writing out their last bytes at shutdown.
    std::vector<QPointer<QTcpSocket>> closing_;
};

} // namespace kestrel::server
