#include "server/whiteboard/board_rooms.h"

#include "net/gbk_qt.h"
#include "server/core/record_link.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace kestrel::server {

struct BoardRooms::Connection {
    Connection(QTcpSocket* socket, int roomIndex, std::string ownerName,
               const ServerOptions& options)
        : link(socket, PeerLabel(QStringLiteral("board[%1]").arg(roomIndex), *socket),
               options.link),
          room(roomIndex), owner(std::move(ownerName)) {}

    RecordLink<CBaibanMsg> link;
    int room;
    std::string owner; // account name
    // Relays start with the join record, whose answer is the current board: an edit relayed
    // before it would arrive twice.
    bool joined = false;
};

BoardRooms::BoardRooms(TextRooms& text, const ServerOptions& options)
    : text_(text), options_(options) {
    text_.AddObserver(this);
}

BoardRooms::~BoardRooms() {
    text_.RemoveObserver(this);
}

void BoardRooms::Accept(QTcpSocket* socket, int room) {
    const std::optional<std::string> owner = OwnerFor(room, socket->peerAddress());
    if (!owner) {
        qInfo().noquote() << PeerLabel(QStringLiteral("board[%1]").arg(room), *socket)
                          << "closed: no user of the room there";
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto owned = std::make_unique<Connection>(socket, room, *owner, options_);
    Connection& connection = *owned;
    connections_.push_back(std::move(owned));
    qInfo().noquote() << connection.link.label() << "belongs to" << FromGbk(*owner);
    connection.link.Start(
        [this, &connection](CBaibanMsg& record) { return OnRecord(connection, record); },
        [this, &connection](const QString&) { OnClosed(connection); });
}

void BoardRooms::Shutdown() {
    for (auto& connection : connections_)
        connection->link.Close(QStringLiteral("server stops"));
    connections_.clear();
    rooms_ = {};
}

std::optional<std::string> BoardRooms::OwnerFor(int room, const QHostAddress& peer) const {
    const std::vector<RoomMember> there = MembersFrom(text_.Members(room), peer);
    if (there.size() == 1)
        return there.front().name;
    const std::optional<RoomMember> latest = LatestEntered(
        there, [&](const RoomMember& member) { return HasConnection(room, member.name); });
    if (!latest)
        return std::nullopt;
    return latest->name;
}

bool BoardRooms::HasConnection(int room, const std::string& name) const {
    return std::any_of(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return connection->room == room && connection->owner == name && connection->link.open();
    });
}

bool BoardRooms::OnRecord(Connection& connection, CBaibanMsg& record) {
    if (record.type == board::kJoin) {
        connection.joined = true;
        AnswerJoin(connection);
        return connection.link.open();
    }
    if (record.type == board::kLeave)
        return true;
    Room& room = rooms_[connection.room];
    if (!room.holder || room.holder->name != connection.owner) {
        qInfo().noquote() << connection.link.label() << "record of type" << FromGbk(record.type)
                          << "from" << FromGbk(connection.owner)
                          << "dropped: not the holder of the right";
        return true;
    }
    Remember(room, record);
    Relay(connection, record);
    return connection.link.open();
}

void BoardRooms::Remember(Room& room, const CBaibanMsg& record) {
    if (record.type == board::kStartChess || record.type == board::kChessOpening)
        room.chess = true;
    else if (record.type == board::kStartWhiteboard)
        room.chess = false;
    room.board = record;
}

void BoardRooms::AnswerJoin(Connection& connection) {
    const Room& room = rooms_[connection.room];
    if (!room.board)
        return;
    CBaibanMsg current = *room.board;
    current.type = std::string(room.chess ? board::kStartChess : board::kEdit);
    connection.link.Send(current);
}

void BoardRooms::Relay(const Connection& from, const CBaibanMsg& record) {
    // Sending may close a receiver; its removal waits for the event loop.
    std::vector<Connection*> receivers;
    for (auto& connection : connections_) {
        if (connection.get() != &from && connection->room == from.room && connection->joined &&
            connection->link.open())
            receivers.push_back(connection.get());
    }
    const QByteArray bytes = RecordBytes(record);
    for (Connection* receiver : receivers)
        receiver->link.SendEncoded(bytes);
}

void BoardRooms::OnClosed(Connection& connection) {
    // The link is still on the stack of its own handlers.
    QTimer::singleShot(0, this, [this, target = &connection] {
        connections_.remove_if([target](const auto& c) { return c.get() == target; });
    });
}

void BoardRooms::CloseConnectionsOf(int room, const std::string& name) {
    for (auto& connection : connections_) {
        if (connection->room == room && connection->owner == name)
            connection->link.Close(QStringLiteral("its user left the room"));
    }
}

void BoardRooms::Grant(int room, const RoomMember& member) {
    rooms_[room].holder = member;
    qInfo().noquote() << QStringLiteral("board[%1]").arg(room) << FromGbk(member.name)
                      << "holds the right";
    text_.SendTo(room, member.name, MemberCommandRecord(member, board_command::kGranted));
    text_.Broadcast(room, MemberCommandRecord(member, board_command::kHeldByOther), member.name);
}

void BoardRooms::Release(int room, RoomMember holder) {
    rooms_[room].holder.reset();
    qInfo().noquote() << QStringLiteral("board[%1]").arg(room) << FromGbk(holder.name)
                      << "gave the right up";
    text_.Broadcast(room, MemberCommandRecord(holder, board_command::kReleased));
}

void BoardRooms::MemberEntered(int room, const RoomMember& member) {
    if (const auto& holder = rooms_[room].holder)
        text_.SendTo(room, member.name, MemberCommandRecord(*holder, board_command::kHeldByOther));
}

void BoardRooms::MemberLeft(int room, const RoomMember& member, std::size_t remaining) {
    Room& state = rooms_[room];
    if (state.holder && state.holder->name == member.name)
        Release(room, *state.holder);
    CloseConnectionsOf(room, member.name);
    if (remaining == 0)
        state = Room{};
}

bool BoardRooms::HoldsRight(int room, const std::string& name) const {
    const std::optional<RoomMember>& holder = rooms_[room].holder;
    return holder && holder->name == name;
}

bool BoardRooms::CommandReceived(int room, const RoomMember& sender, char command, const CMsg&) {
    switch (command) {
    case board_command::kRequest:
        if (!rooms_[room].holder)
            Grant(room, sender);
        return true;
    case board_command::kGiveUp:
        if (rooms_[room].holder && rooms_[room].holder->name == sender.name)
            Release(room, *rooms_[room].holder);
        return true;
    default:
        return false;
    }
}

} // namespace kestrel::server
