#include "server/core/room_server.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kestrel::server {

RoomServer::RoomServer(Store& store, ServerOptions options)
    : store_(store), options_(std::move(options)), text_(store_, logins_, options_),
      boards_(text_, options_), accounts_(store_, logins_, text_, options_) {}

RoomServer::~RoomServer() {
    Shutdown();
}

bool RoomServer::Listen(QString* error) {
    const bool ok =
        ListenOn(
            PortFor(Channel::Account, 0, options_.portOffset),
            [this](QTcpSocket* socket) { accounts_.Accept(socket); }, error) &&
        ListenPerRoom(
            Channel::Text, [this](QTcpSocket* socket, int room) { text_.Accept(socket, room); },
            error) &&
        ListenPerRoom(
            Channel::Whiteboard,
            [this](QTcpSocket* socket, int room) { boards_.Accept(socket, room); }, error);
    if (!ok)
        listeners_.clear();
    return ok;
}

bool RoomServer::ListenPerRoom(Channel channel, std::function<void(QTcpSocket*, int room)> accept,
                               QString* error) {
    for (int room = 0; room < kRoomCount; ++room) {
        if (!ListenOn(
                PortFor(channel, room, options_.portOffset),
                [accept, room](QTcpSocket* socket) { accept(socket, room); }, error))
            return false;
    }
    return true;
}

bool RoomServer::ListenOn(int port, AcceptFn accept, QString* error) {
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(options_.listen, static_cast<quint16>(port))) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(options_.listen.toString())
                         .arg(port)
                         .arg(listener->errorString());
        return false;
    }
    QTcpServer* raw = listener.get();
    connect(raw, &QTcpServer::newConnection, this, [raw, accept] {
        while (QTcpSocket* socket = raw->nextPendingConnection()) {
            // Records are written whole; waiting to coalesce them only delays the next one.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            accept(socket);
        }
    });
    listeners_.push_back(std::move(listener));
    return true;
}

void RoomServer::Shutdown() {
    for (auto& listener : listeners_)
        listener->close();
    boards_.Shutdown();
    text_.Shutdown();
    accounts_.Shutdown();
}

} // namespace kestrel::server
