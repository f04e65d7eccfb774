/*
 * Runs each room's whiteboard: it accepts connections on a room's whiteboard port, works out whose
 * each one is, and relays the right-holder's records to the room's other joined connections.
 * Accept keeps each Connection in connections_ and hooks its link to OnRecord and OnClosed. A
 * connection's owner comes from its session token, from being the only member at its address, from
 * a picture-list command seen in CommandReceived, or, once the pairing timer fires, from the
 * address alone. rooms_ keeps per room the holder, its pace, the last board and the waiting
 * requests; Grant and Release change the holder on text-channel commands. A closed connection is
 * removed later from the event loop, so pointers to it stay valid while its handlers run.
 */
#include "server/whiteboard/board_rooms.h"

#include "net/gbk_qt.h"
#include "server/core/record_link.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace kestrel::server {

// One accepted whiteboard socket and what is known of its owner. It is held by unique_ptr in
// connections_, so its address stays fixed, and the lambdas in Accept capture it by reference.
struct BoardRooms::Connection {
    Connection(QTcpSocket* socket, int roomIndex, const ServerOptions& options)
        : link(socket, PeerLabel(QStringLiteral("board[%1]").arg(roomIndex), *socket),
               options.link),
          room(roomIndex) {
        // The timer fires once, a pairing window after a join record that found no waiting
        // request. If the connection has been paired by then, PairByAddress returns at once.
        pairTimer.setSingleShot(true);
    }

    RecordLink<CBaibanMsg> link;
    int room;
    std::string owner;    // account name; empty while it is not known yet
    std::string boundTo;  // the user of its session token; empty on the plain port
    bool counted = false; // among the unpaired connections of its address
    // Relays start with the join record, whose answer is the current board: an edit relayed
    // before it would arrive twice.
    bool joined = false;
    // Compared against the pairing window in CommandReceived: a picture-list request pairs only a
    // connection that joined within it.
    Throttle::Clock::time_point joinedAt;
    // When it got its owner, and whether by its owner's picture-list request.
    Throttle::Clock::time_point attributedAt;
    // Set when a picture-list request paired this connection; CommandReceived does not count such
    // a pairing as using up a new request.
    bool byRequest = false;
    QTimer pairTimer;
};

// Registering as an observer is what makes TextRooms call MemberEntered, MemberLeft and
// CommandReceived; the destructor unregisters so no call reaches a destroyed object.
BoardRooms::BoardRooms(TextRooms& text, UnpairedConnections& unpaired, const ServerOptions& options)
    : text_(text), unpaired_(unpaired), options_(options) {
    text_.AddObserver(this);
}

BoardRooms::~BoardRooms() {
    text_.RemoveObserver(this);
}

// The checks run in order. A bound socket needs its token's user in the room. An unbound one needs
// at least one member at its address. When two or more members share the address, unpaired_
// decides whether one more unowned connection may wait.
void BoardRooms::Accept(QTcpSocket* socket, int room,
                        const std::optional<SessionBinding>& binding) {
    const QHostAddress peer = socket->peerAddress();
    const std::vector<RoomMember> there = MembersFrom(text_.Members(room), peer);
    // Used only before a Connection exists, so nothing else refers to the socket when it is
    // aborted and deleted.
    const auto refuse = [&](const char* why) {
        qInfo().noquote() << PeerLabel(QStringLiteral("board[%1]").arg(room), *socket)
                          << "closed:" << why;
        socket->abort();
        socket->deleteLater();
    };
    // The client opens its whiteboard after its entry's echo: its user is in the room by then.
    if (binding && !IsMember(text_, room, binding->name))
        return refuse("the user of its session token is not in the room");
    if (!binding && there.empty())
        return refuse("no user of the room there");
    if (!binding && there.size() > 1 &&
        !unpaired_.Admits(room, peer, text_.ConnectionsFrom(room, peer)))
        return refuse("too many connections of this address belong to nobody yet");
    auto owned = std::make_unique<Connection>(socket, room, options_);
    Connection& connection = *owned;
    // The Connection is added before Start, so that the handlers Start installs find it in
    // connections_.
    connections_.push_back(std::move(owned));
    QObject::connect(&connection.pairTimer, &QTimer::timeout, this,
                     [this, &connection] { PairByAddress(connection); });
    connection.link.Start(
        [this, &connection](CBaibanMsg& record) { return OnRecord(connection, record); },
        [this, &connection](const QString&) { OnClosed(connection); });
    // Start may already have closed the link, and OnClosed has then run. Attributing it now, or
    // counting it as unpaired, would leave a count that no later close removes.
    if (!connection.link.open())
        return;
    if (binding) {
        connection.boundTo = binding->name;
        Attribute(connection, binding->name, "its session token");
        return;
    }
    // With exactly one member at the address there is nothing to infer. With several, the
    // connection is counted in unpaired_ (counted tells OnClosed to remove that count) and waits
    // for a request or the timer.
    if (there.size() == 1) {
        Attribute(connection, there.front().name, "the only user of the room there");
        return;
    }
    unpaired_.Add(room, peer);
    connection.counted = true;
    qInfo().noquote() << connection.link.label() << "waits to learn whose it is";
}

void BoardRooms::Shutdown() {
    for (auto& connection : connections_)
        connection->link.Close(QStringLiteral("server stops"));
    // Resetting rooms_ also drops every holder, board and waiting request.
    connections_.clear();
    rooms_ = {};
}

// Does nothing when SetOwner refuses. Otherwise the owner gets one connection: an unbound one may
// close the surplus at its address, and a bound one closes that user's older bound connections.
void BoardRooms::Attribute(Connection& connection, const std::string& name, const char* why) {
    if (!SetOwner(connection, unpaired_, name, why))
        return;
    connection.attributedAt = Throttle::Clock::now();
    // Its owner's request, if one is still waiting, is spent: it must not pair another.
    auto& requests = rooms_[connection.room].requests;
    // requests is oldest first, so only the oldest request of this name is removed.
    const auto own =
        std::find_if(requests.begin(), requests.end(),
                     [&](const PictureRequest& request) { return request.name == name; });
    if (own != requests.end())
        requests.erase(own);
    if (connection.boundTo.empty())
        CloseSurplus(connection.room, connection.link.peer());
    else
        CloseReplaced(connection);
}

// Expired requests are removed before the search. Example with a 3 s window: a request made at
// t=10 pairs a join at t=12.5; by a join at t=13.5 it has been erased.
std::optional<std::string> BoardRooms::TakeRequest(Room& room, const QHostAddress& peer) {
    const auto oldest = Throttle::Clock::now() - options_.board.pairWindow;
    std::erase_if(room.requests,
                  [&](const PictureRequest& request) { return request.at < oldest; });
    const auto match = std::find_if(
        room.requests.begin(), room.requests.end(),
        [&](const PictureRequest& request) { return SameAddress(request.peer, peer); });
    if (match == room.requests.end())
        return std::nullopt;
    std::string name = match->name;
    room.requests.erase(match);
    return name;
}

void BoardRooms::PairByAddress(Connection& connection) {
    if (!connection.owner.empty() || !connection.link.open())
        return;
    const std::vector<RoomMember> there =
        MembersFrom(text_.Members(connection.room), connection.link.peer());
    // The first search passes HasConnection as its test. The fallback's test is never true, so it
    // considers every member there.
    std::optional<RoomMember> owner = LatestEntered(there, [&](const RoomMember& member) {
        return HasConnection(connection.room, member.name);
    });
    // Every member there has one: this is a second one of somebody's, and the oldest surplus
    // connection goes.
    if (!owner)
        owner = LatestEntered(there, [](const RoomMember&) { return false; });
    if (!owner) {
        connection.link.Close(QStringLiteral("no user of the room there"));
        return;
    }
    Attribute(connection, owner->name, "the latest to enter from there");
}

void BoardRooms::CloseSurplus(int room, const QHostAddress& peer) {
    Connection* surplus = OldestBeyond(
        connections_, MembersAt(text_.Members(room), peer), [&](const Connection& connection) {
            return connection.room == room && connection.boundTo.empty() &&
                   !connection.owner.empty() && connection.link.open() &&
                   SameAddress(connection.link.peer(), peer);
        });
    if (surplus != nullptr)
        surplus->link.Close(QStringLiteral("more whiteboard connections than users there"));
}

void BoardRooms::CloseReplaced(const Connection& newest) {
    for (auto& connection : connections_) {
        // Only bound connections reach here, so boundTo is not empty and plain connections, whose
        // boundTo is empty, never match.
        if (connection.get() != &newest && connection->room == newest.room &&
            connection->boundTo == newest.boundTo)
            connection->link.Close(QStringLiteral("replaced by a newer one of its user"));
    }
}

bool BoardRooms::HasConnection(int room, const std::string& name) const {
    return std::any_of(connections_.begin(), connections_.end(), [&](const auto& connection) {
        // A connection that is closed but not yet removed does not count.
        return connection->room == room && connection->owner == name && connection->link.open();
    });
}

bool BoardRooms::OnRecord(Connection& connection, CBaibanMsg& record) {
    Room& room = rooms_[connection.room];
    // A join is handled before the holder check, so any connection may join. It is marked joined
    // first, so Relay includes it from now on, and it is sent the current board.
    if (record.type == board::kJoin) {
        connection.joined = true;
        connection.joinedAt = Throttle::Clock::now();
        AnswerJoin(connection);
        if (connection.owner.empty()) {
            if (const std::optional<std::string> name = TakeRequest(room, connection.link.peer())) {
                connection.byRequest = true;
                Attribute(connection, *name, "its picture-list request");
            } else
                connection.pairTimer.start(options_.board.pairWindow);
        }
        return connection.link.open();
    }
    if (record.type == board::kLeave)
        return true;
    // Example: ann holds the right unbound from address A, and an unowned plain connection from A
    // sends an edit. It is attributed to ann and passes. If either side is bound, or the addresses
    // differ, the record is dropped.
    if (!room.holder || room.holder->name != connection.owner) {
        // What comes from the holder's address on a connection of no holder is the holder's,
        // unless a session token tells whose either is.
        if (!room.holder || room.holder->bound || !connection.boundTo.empty() ||
            !SameAddress(connection.link.peer(), room.holder->peer)) {
            Drop(connection,
                 QStringLiteral("record of type %1 dropped: not the holder of the right")
                     .arg(FromGbk(record.type)));
            return true;
        }
        Attribute(connection, room.holder->name, "sends as the holder of the right");
    }
    if (!ValidLastSlot(record.lastSlot)) {
        Drop(connection, QStringLiteral("record with slot cursor %1 dropped").arg(record.lastSlot));
        return true;
    }
    // Grant, the only place that sets holder, also creates pace, and a holder was confirmed above.
    if (!room.pace->Allow()) {
        Drop(connection, QStringLiteral("record dropped: faster than %1 in %2 ms")
                             .arg(options_.board.records.burst)
                             .arg(options_.board.records.window.count()));
        // Reading from this link pauses for the time HoldFor derives from the throttle.
        connection.link.HoldInput(HoldFor(*room.pace));
        return true;
    }
    // The board is stored before relaying, so a join that comes later receives this record.
    Remember(room, record);
    Relay(connection, record);
    return connection.link.open();
}

void BoardRooms::Drop(Connection& connection, const QString& why) {
    rooms_[connection.room].drops.Drop(
        connection.link.label() + QLatin1Char(' ') + FromGbk(connection.owner), why);
}

void BoardRooms::Remember(Room& room, const CBaibanMsg& record) {
    // Other record types leave the chess flag as it is; the whole record becomes the stored board.
    if (record.type == board::kStartChess || record.type == board::kChessOpening)
        room.chess = true;
    else if (record.type == board::kStartWhiteboard)
        room.chess = false;
    room.board = record;
}

void BoardRooms::AnswerJoin(Connection& connection) {
    const Room& room = rooms_[connection.room];
    // Before the holder's first accepted record there is nothing to send.
    if (!room.board)
        return;
    CBaibanMsg current = *room.board;
    // The stored record goes out as a chess start if the last board was chess, and as an edit
    // otherwise.
    current.type = std::string(room.chess ? board::kStartChess : board::kEdit);
    connection.link.Send(current);
}

// Receivers are gathered first because sending may close one. The record is encoded once and the
// same bytes go to each.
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
    // Stopping the timer keeps PairByAddress from running for a closed connection.
    connection.pairTimer.stop();
    if (connection.counted) {
        unpaired_.Remove(connection.room, connection.link.peer());
        connection.counted = false;
    }
    // The link is still on the stack of its own handlers.
    QTimer::singleShot(0, this, [this, target = &connection] {
        connections_.remove_if([target](const auto& c) { return c.get() == target; });
    });
}

// Each grant starts a fresh Throttle, so the pace of an earlier holder does not carry over.
void BoardRooms::Grant(int room, const RoomMember& member) {
    rooms_[room].holder = member;
    rooms_[room].pace.emplace(options_.board.records.burst, options_.board.records.window);
    qInfo().noquote() << QStringLiteral("board[%1]").arg(room) << FromGbk(member.name)
                      << "holds the right";
    text_.SendTo(room, member.name, MemberCommandRecord(member, board_command::kGranted));
    text_.Broadcast(room, MemberCommandRecord(member, board_command::kHeldByOther), member.name);
}

// holder is taken by value because callers pass *rooms_[room].holder, which the next line resets.
void BoardRooms::Release(int room, RoomMember holder) {
    rooms_[room].holder.reset();
    qInfo().noquote() << QStringLiteral("board[%1]").arg(room) << FromGbk(holder.name)
                      << "gave the right up";
    text_.Broadcast(room, MemberCommandRecord(holder, board_command::kReleased));
}

void BoardRooms::MemberEntered(int room, const RoomMember& member) {
    // A member who enters late learns who holds the right.
    if (const auto& holder = rooms_[room].holder)
        text_.SendTo(room, member.name, MemberCommandRecord(*holder, board_command::kHeldByOther));
}

void BoardRooms::MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                            bool expelled) {
    Room& state = rooms_[room];
    // The leaver's right is given up, its waiting requests dropped and its connections closed.
    // When nobody remains, the whole Room is reset, including board, chess flag, pace and drop
    // log.
    if (state.holder && state.holder->name == member.name)
        Release(room, *state.holder);
    std::erase_if(state.requests,
                  [&](const PictureRequest& request) { return request.name == member.name; });
    CloseWithLeaver(connections_, room, member, expelled, text_.Members(room));
    if (remaining == 0)
        state = Room{};
}

bool BoardRooms::HoldsRight(int room, const std::string& name) const {
    const std::optional<RoomMember>& holder = rooms_[room].holder;
    return holder && holder->name == name;
}

// kRequest and kGiveUp return true, while kPictures and unknown commands return false.
bool BoardRooms::CommandReceived(int room, const RoomMember& sender, char command, const CMsg&) {
    switch (command) {
    case board_command::kPictures: {
        // A member bound by its session token has its connection by that token.
        if (sender.bound)
            return false;
        // Opening the whiteboard sends it right after the board connects: it pairs the oldest
        // connection of its address that joined within the window and belongs to nobody yet,
        // or waits for one. The file service answers it.
        const auto since = Throttle::Clock::now() - options_.board.pairWindow;
        // connections_ is in order of acceptance, so the first match is the oldest eligible
        // connection.
        for (auto& connection : connections_) {
            if (connection->room == room && connection->owner.empty() && connection->joined &&
                connection->joinedAt >= since && connection->link.open() &&
                SameAddress(connection->link.peer(), sender.peer)) {
                connection->byRequest = true;
                Attribute(*connection, sender.name, "its picture-list request");
                return false;
            }
        }
        // Its connection may have been known to be its own before the request came: then the
        // request is spent, and must not pair a neighbour's connection.
        const bool spent =
            std::any_of(connections_.begin(), connections_.end(), [&](const auto& connection) {
                return connection->room == room && connection->owner == sender.name &&
                       !connection->byRequest && connection->attributedAt >= since &&
                       connection->link.open();
            });
        if (!spent)
            rooms_[room].requests.push_back({sender.name, sender.peer, Throttle::Clock::now()});
        return false;
    }
    case board_command::kRequest:
        // A request while someone holds the right changes nothing.
        if (!rooms_[room].holder)
            Grant(room, sender);
        return true;
    case board_command::kGiveUp:
        // Only the current holder can give the right up.
        if (rooms_[room].holder && rooms_[room].holder->name == sender.name)
            Release(room, *rooms_[room].holder);
        return true;
    default:
        return false;
    }
}

} // namespace kestrel::server
