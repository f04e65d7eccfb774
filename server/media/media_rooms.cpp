/*
 * Keeps every media connection of the rooms and ties each one to a room member, its owner. A
 * connection with a session binding waits for that user, one without goes to the latest member who
 * entered from its address, and either is closed when no owner turns up within pairTimeout. As an
 * observer of the text rooms, it lets members entering and leaving and floor commands drive
 * pairing and the floor. Bytes from the floor holder's connections are paced per room, audio by
 * bytes and video by whole pictures cut by a PictureSplitter. They are then relayed to every other
 * owned connection of the same room and kind.
 */
#include "server/media/media_rooms.h"

#include "net/gbk_qt.h"
#include "protocol/core/wire_constants.h"
#include "server/core/record_link.h"

#include <QDebug>
#include <QTcpSocket>
#include <algorithm>

namespace kestrel::server {

namespace {

// For example, video of room 3 is labelled video[3].
QString ChannelLabel(MediaKind kind, int room) {
    return QStringLiteral("%1[%2]")
        .arg(kind == MediaKind::Audio ? QStringLiteral("audio") : QStringLiteral("video"))
        .arg(room);
}

} // namespace

struct MediaRooms::Connection {
    Connection(QTcpSocket* socket, int roomIndex, MediaKind mediaKind)
        : link(socket, PeerLabel(ChannelLabel(mediaKind, roomIndex), *socket),
               mediaKind == MediaKind::Audio ? kAudioQueue : kVideoQueue),
          room(roomIndex), kind(mediaKind), pictures(kMaxPictureBytes) {
        pairTimer.setSingleShot(true);
        pauseTimer.setSingleShot(true);
    }

    MediaLink link;
    int room;
    MediaKind kind;
    std::string owner;    // account name; empty while waiting for its user
    std::string boundTo;  // the user of its session token; empty on the plain port
    bool counted = false; // among the unpaired connections of its address
    QTimer pairTimer;
    PictureSplitter pictures; // video only
    QTimer pauseTimer;        // video only: the holder's bytes paused, the picture is whole
};

MediaRooms::MediaRooms(TextRooms& text, UnpairedConnections& unpaired, const ServerOptions& options)
    : text_(text), unpaired_(unpaired), options_(options) {
    text_.AddObserver(this);
}

MediaRooms::~MediaRooms() {
    text_.RemoveObserver(this);
}

void MediaRooms::Accept(QTcpSocket* socket, int room, MediaKind kind,
                        const std::optional<SessionBinding>& binding) {
    const QHostAddress peer = socket->peerAddress();
    // A connection with a session binding is always admitted. One without is refused when
    // unpaired_ says its address already has too many connections that belong to nobody.
    if (!binding && !unpaired_.Admits(room, peer, text_.ConnectionsFrom(room, peer))) {
        qInfo().noquote() << PeerLabel(ChannelLabel(kind, room), *socket)
                          << "closed: too many connections of this address belong to nobody yet";
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto owned = std::make_unique<Connection>(socket, room, kind);
    Connection& connection = *owned;
    // A list of unique_ptr keeps each Connection at a fixed address, so the lambdas below may hold
    // a reference to it; the timers are its own members and end with it.
    connections_.push_back(std::move(owned));
    QObject::connect(&connection.pairTimer, &QTimer::timeout, this, [this, &connection] {
        connection.link.Close((connection.boundTo.empty()
                                   ? QStringLiteral("no user of the room there within %1 ms")
                                   : QStringLiteral("its user did not enter within %1 ms"))
                                  .arg(options_.media.pairTimeout.count()));
    });
    QObject::connect(&connection.pauseTimer, &QTimer::timeout, this,
                     [this, &connection] { EndPicture(connection); });
    connection.link.Start(
        [this, &connection](const QByteArray& bytes) { OnBytes(connection, bytes); },
        [this, &connection](const QString&) { OnClosed(connection); });
    // Start reads what already arrived and may end the link. OnClosed has then run and the removal
    // is queued, so nothing more is set up.
    if (!connection.link.open())
        return;
    if (binding) {
        connection.boundTo = binding->name;
    } else {
        // Counted only when unbound, and OnClosed takes the count back off.
        unpaired_.Add(room, peer);
        connection.counted = true;
    }
    // Pairing may give this connection an owner at once, in which case no timer starts.
    PairWaiting(room);
    if (connection.owner.empty()) {
        qInfo().noquote() << connection.link.label() << "waits for its user to enter";
        connection.pairTimer.start(options_.media.pairTimeout);
    }
}

void MediaRooms::Shutdown() {
    // Each Close runs OnClosed, whose deferred removal then matches nothing because the list is
    // already empty.
    for (auto& connection : connections_)
        connection->link.Close(QStringLiteral("server stops"));
    connections_.clear();
    rooms_ = {};
}

qint64 MediaRooms::HeldBytes() const {
    qint64 held = 0;
    for (const auto& connection : connections_)
        held += connection->link.heldBytes();
    return held;
}

void MediaRooms::PairWaiting(int room) {
    for (auto& connection : connections_) {
        if (connection->room != room || !connection->owner.empty() || !connection->link.open())
            continue;
        // A bound connection goes only to the user of its token, and only once that user is a
        // member; address rules never apply to it.
        if (!connection->boundTo.empty()) {
            if (IsMember(text_, room, connection->boundTo))
                Attribute(*connection, connection->boundTo, "its session token");
            continue;
        }
        const std::optional<RoomMember> owner =
            LatestEntered(MembersFrom(text_.Members(room), connection->link.peer()),
                          [&](const RoomMember& member) {
                              // Tells LatestEntered which members already own an open connection
                              // of this kind in the room.
                              return HasConnection(room, connection->kind, member.name);
                          });
        if (owner)
            Attribute(*connection, owner->name, "the latest to enter from there");
    }
}

void MediaRooms::Attribute(Connection& connection, const std::string& name, const char* why) {
    if (!SetOwner(connection, unpaired_, name, why))
        return;
    // Giving an unbound connection an owner may leave its address with more owned connections than
    // members. A bound one instead ends its user's older bound connections of the same kind.
    if (connection.boundTo.empty())
        CloseSurplus(connection.room, connection.kind, connection.link.peer());
    else
        CloseReplaced(connection);
}

void MediaRooms::CloseReplaced(const Connection& newest) {
    for (auto& connection : connections_) {
        if (connection.get() != &newest && connection->room == newest.room &&
            connection->kind == newest.kind && connection->boundTo == newest.boundTo)
            connection->link.Close(QStringLiteral("replaced by a newer one of its user"));
    }
}

void MediaRooms::CloseSurplus(int room, MediaKind kind, const QHostAddress& peer) {
    Connection* surplus = OldestBeyond(
        connections_, MembersAt(text_.Members(room), peer), [&](const Connection& connection) {
            return connection.room == room && connection.kind == kind &&
                   connection.boundTo.empty() && !connection.owner.empty() &&
                   connection.link.open() && SameAddress(connection.link.peer(), peer);
        });
    if (surplus != nullptr)
        surplus->link.Close(QStringLiteral("more connections than users there"));
}

bool MediaRooms::HasConnection(int room, MediaKind kind, const std::string& name) const {
    return std::any_of(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return connection->room == room && connection->kind == kind && connection->owner == name &&
               connection->link.open();
    });
}

bool MediaRooms::FromHolder(Connection& connection) {
    const std::optional<RoomMember>& holder = rooms_[connection.room].holder;
    if (!holder)
        return false;
    if (holder->name == connection.owner)
        return true;
    // Only address rules make a connection of nobody the holder's; a session token settles it.
    if (holder->bound || !connection.boundTo.empty() ||
        !SameAddress(connection.link.peer(), holder->peer))
        return false;
    Attribute(connection, holder->name, "sends as the holder of the floor");
    return true;
}

void MediaRooms::OnBytes(Connection& connection, const QByteArray& bytes) {
    // Only the holder is heard and seen; everyone else's media goes nowhere.
    if (!FromHolder(connection))
        return;
    Room& room = rooms_[connection.room];
    if (connection.kind == MediaKind::Audio) {
        // TakeUpTo returns how many of these bytes the room's throttle still allows. For example,
        // 3000 arriving with 1000 allowed relays the first 1000, logs 2000 dropped and holds the
        // sender's input.
        const qint64 allowed = room.soundPace->TakeUpTo(bytes.size());
        if (allowed < bytes.size()) {
            Drop(connection, QStringLiteral("%1 bytes of sound dropped: faster than %2 in %3 ms")
                                 .arg(bytes.size() - allowed)
                                 .arg(options_.media.audioBytes.burst)
                                 .arg(options_.media.audioBytes.window.count()));
            connection.link.HoldInput(HoldFor(*room.soundPace));
        }
        if (allowed > 0)
            Relay(connection, allowed == bytes.size() ? bytes : bytes.first(allowed));
        return;
    }
    std::vector<QByteArray> pictures;
    // Append yields only pictures closed by a following start code; the rest waits. The pause
    // timer, restarted on every read that leaves bytes open, ends that picture when the sender
    // goes quiet.
    connection.pictures.Append(bytes, pictures);
    for (const QByteArray& picture : pictures)
        RelayPicture(connection, picture);
    if (connection.pictures.HasOpenBytes())
        connection.pauseTimer.start(options_.media.picturePause);
}

void MediaRooms::EndPicture(Connection& connection) {
    connection.pauseTimer.stop();
    const std::optional<QByteArray> picture = connection.pictures.Finish();
    // The holder is checked again because the floor may have changed hands since these bytes came.
    if (picture && FromHolder(connection))
        RelayPicture(connection, *picture);
}

void MediaRooms::RelayPicture(Connection& from, const QByteArray& picture) {
    Throttle& pace = *rooms_[from.room].picturePace;
    // Pictures are paced by count, not size.
    if (!pace.Allow()) {
        Drop(from, QStringLiteral("picture dropped: faster than %1 in %2 ms")
                       .arg(options_.media.pictures.burst)
                       .arg(options_.media.pictures.window.count()));
        from.link.HoldInput(HoldFor(pace));
        return;
    }
    Relay(from, picture);
}

void MediaRooms::Drop(const Connection& connection, const QString& why) {
    rooms_[connection.room].drops.Drop(
        connection.link.label() + QLatin1Char(' ') + FromGbk(connection.owner), why);
}

void MediaRooms::Relay(const Connection& from, const QByteArray& block) {
    // Sending may close a receiver; its removal waits for the event loop.
    for (auto& connection : connections_) {
        // Only receivers with an owner get media; the sender, and connections still waiting for
        // their user, get none.
        if (connection.get() != &from && connection->room == from.room &&
            connection->kind == from.kind && !connection->owner.empty())
            connection->link.Send(block);
    }
}

void MediaRooms::OnClosed(Connection& connection) {
    connection.pairTimer.stop();
    if (connection.counted) {
        // Takes back the count Accept added for an unbound connection, once only.
        unpaired_.Remove(connection.room, connection.link.peer());
        connection.counted = false;
    }
    if (connection.kind == MediaKind::Video)
        EndPicture(connection);
    // Its user may open another one; one from the same address may have waited for this.
    if (!connection.owner.empty())
        PairWaiting(connection.room);
    // The link is still on the stack of its own handlers.
    QTimer::singleShot(0, this, [this, target = &connection] {
        connections_.remove_if([target](const auto& c) { return c.get() == target; });
    });
}

void MediaRooms::Grant(int room, const RoomMember& member) {
    Room& state = rooms_[room];
    state.holder = member;
    // Fresh throttles come with each grant, so one holder's use of the pace never counts against
    // the next.
    state.soundPace.emplace(options_.media.audioBytes.burst, options_.media.audioBytes.window);
    state.picturePace.emplace(options_.media.pictures.burst, options_.media.pictures.window);
    qInfo().noquote() << QStringLiteral("voice[%1]").arg(room) << FromGbk(member.name)
                      << "holds the floor";
    // The holder is sent kFloorGranted, and kFloorToOther is broadcast to the room.
    text_.SendTo(room, member.name, MemberCommandRecord(member, command::kFloorGranted));
    text_.Broadcast(room, MemberCommandRecord(member, command::kFloorToOther), member.name);
}

void MediaRooms::Release(int room) {
    Room& state = rooms_[room];
    if (!state.holder)
        return;
    // The holder's last picture is on its way still.
    for (auto& connection : connections_) {
        if (connection->room == room && connection->kind == MediaKind::Video &&
            connection->owner == state.holder->name)
            EndPicture(*connection);
    }
    // Copied because reset ends the optional's value, which the log and the record still need.
    const RoomMember holder = *state.holder;
    state.holder.reset();
    qInfo().noquote() << QStringLiteral("voice[%1]").arg(room) << FromGbk(holder.name)
                      << "gave the floor up";
    text_.Broadcast(room, MemberCommandRecord(holder, command::kFloorFreed));
}

void MediaRooms::MemberEntered(int room, const RoomMember& member) {
    // A newcomer learns who holds the floor before pairing runs.
    if (const auto& holder = rooms_[room].holder)
        text_.SendTo(room, member.name, MemberCommandRecord(*holder, command::kFloorToOther));
    PairWaiting(room);
}

void MediaRooms::MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                            bool expelled) {
    Room& state = rooms_[room];
    // The floor is freed before the leaver's connections close, so the holder's last picture and
    // kFloorFreed go out first.
    if (state.holder && state.holder->name == member.name)
        Release(room);
    CloseWithLeaver(connections_, room, member, expelled, text_.Members(room));
    // When the room empties, its whole state starts over, drop log included.
    if (remaining == 0)
        state = Room{};
}

bool MediaRooms::CommandReceived(int room, const RoomMember& sender, char command, const CMsg&) {
    switch (command) {
    case command::kFloorRequest:
        // A request while someone holds the floor is ignored yet still reported as handled, as is
        // a give-up from anyone but the holder.
        if (!rooms_[room].holder)
            Grant(room, sender);
        return true;
    case command::kFloorGiveUp:
        if (rooms_[room].holder && rooms_[room].holder->name == sender.name)
            Release(room);
        return true;
    default:
        return false;
    }
}

} // namespace kestrel::server
