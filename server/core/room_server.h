// The reference room server: one event loop, one listener per channel and room. The account
// channel and the rooms' text and whiteboard channels are served; further per-room channels
// (audio, video, files) are added with ListenPerRoom and their own service.
#pragma once

#include "protocol/core/ports.h"
#include "server/core/account_service.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/text_rooms.h"
#include "server/store/store.h"
#include "server/whiteboard/board_rooms.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kestrel::server {

class RoomServer : public QObject {
public:
    RoomServer(Store& store, ServerOptions options);
    ~RoomServer() override;

    // Opens every port. On failure, says which port and why, and listens on none.
    bool Listen(QString* error);
    // Every text connection gets command '9', then every connection and port is closed.
    void Shutdown();

    const ServerOptions& options() const { return options_; }

private:
    using AcceptFn = std::function<void(QTcpSocket*)>;
    bool ListenOn(int port, AcceptFn accept, QString* error);
    bool ListenPerRoom(Channel channel, std::function<void(QTcpSocket*, int room)> accept,
                       QString* error);

    Store& store_;
    ServerOptions options_;
    Logins logins_;
    // Declared before the services so that the sockets' parents outlive them.
    std::vector<std::unique_ptr<QTcpServer>> listeners_;
    TextRooms text_;
    BoardRooms boards_;
    AccountService accounts_;
};

} // namespace kestrel::server
