#include "server/core/room_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kestrel::server {

RoomServer::RoomServer(Store& store, ServerOptions options)
    : store_(store), options_(std::move(options)), text_(store_, logins_, options_),
      boards_(text_, options_), media_(text_, options_),
      accounts_(store_, logins_, text_, options_) {}

RoomServer::~RoomServer() {
    Shutdown();
    // Nobody waits any more: what is still queued goes with the sockets.
    for (const QPointer<QTcpSocket>& socket : closing_)
        if (socket)
            socket->disconnect(this);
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
            [this](QTcpSocket* socket, int room) { boards_.Accept(socket, room); }, error) &&
        ListenPerRoom(
            Channel::Audio,
            [this](QTcpSocket* socket, int room) { media_.Accept(socket, room, MediaKind::Audio); },
            error) &&
        ListenPerRoom(
            Channel::Video,
            [this](QTcpSocket* socket, int room) { media_.Accept(socket, room, MediaKind::Video); },
            error);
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
    if (stopping_)
        return;
    stopping_ = true;
    for (auto& listener : listeners_)
        listener->close();
    boards_.Shutdown();
    media_.Shutdown();
    text_.Shutdown();
    accounts_.Shutdown();
    // The links are gone; their sockets are closing and write out what they still hold, all
    // at the same time.
    for (auto& listener : listeners_) {
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) {
            closing_.emplace_back(socket);
            connect(socket, &QTcpSocket::disconnected, this, &RoomServer::CheckStopped);
            connect(socket, &QObject::destroyed, this, &RoomServer::CheckStopped);
        }
    }
    QTimer::singleShot(kShutdownFlushMs, this, &RoomServer::CutClosing);
    CheckStopped();
}

void RoomServer::CheckStopped() {
    if (stopped_)
        return;
    for (const QPointer<QTcpSocket>& socket : closing_)
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            return;
    stopped_ = true;
    emit stopped();
}

void RoomServer::CutClosing() {
    for (const QPointer<QTcpSocket>& socket : closing_)
        if (socket)
            socket->abort();
    CheckStopped();
}

} // namespace kestrel::server
