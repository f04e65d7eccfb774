// Who a side connection (whiteboard, audio, video, files) belongs to. The protocol names nobody
// on those ports, so the peer address is the hint; several members behind one address (an office
// behind one NAT) are the normal case, so it is never a gate on its own. Behind one address a
// member can therefore send while a neighbour holds the right or the floor: only a channel bound
// to its user by a token can tell them apart.
#pragma once

#include "net/gbk_qt.h"
#include "server/core/presence.h"
#include "server/core/text_rooms.h"

#include <QDebug>
#include <QHostAddress>
#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kestrel::server {

bool SameAddress(const QHostAddress& a, const QHostAddress& b);
// How many of `members` enter by address from `peer` (not bound by a session token).
std::size_t MembersAt(const std::vector<RoomMember>& members, const QHostAddress& peer);

// Whether a member leaving closes a side connection from `peer` that belongs to `owner`: an
// expelled member's own connections close at once; otherwise an address keeps its connections
// while a member is left there (the neighbours' may have been attributed to the leaver, and
// our client closes its own).
bool ClosesWithLeaver(const RoomMember& leaver, bool expelled,
                      const std::vector<RoomMember>& remaining, const std::string& owner,
                      const QHostAddress& peer);

// How long a holder beyond its pace is not read: until the pace lets something through again,
// within 20 ms and a second, so that a flood costs a few reads a second.
std::chrono::milliseconds HoldFor(const Throttle& pace);

// Closes the side connections of `room` a leaving member takes along: one bound by a session
// token exactly when its own user leaves, the others as ClosesWithLeaver says.
template <class Connections>
void CloseWithLeaver(Connections& connections, int room, const RoomMember& leaver, bool expelled,
                     const std::vector<RoomMember>& remaining) {
    for (auto& connection : connections) {
        if (connection->room != room)
            continue;
        const bool closes = connection->boundTo.empty()
                                ? !connection->owner.empty() &&
                                      ClosesWithLeaver(leaver, expelled, remaining,
                                                       connection->owner, connection->link.peer())
                                : connection->boundTo == leaver.name;
        if (closes)
            connection->link.Close(QStringLiteral("its user left the room"));
    }
}

// Whether `name` is among the members of `room` now.
bool IsMember(const TextRooms& text, int room, const std::string& name);

// Of the connections `picks` chooses in `connections` (held in the order they came), the oldest
// when there are more than `allowed`; else null.
template <class Connections, class Pick>
auto OldestBeyond(Connections& connections, std::size_t allowed, Pick picks)
    -> decltype(connections.front().get()) {
    decltype(connections.front().get()) oldest = nullptr;
    std::size_t count = 0;
    for (auto& connection : connections) {
        if (!picks(*connection))
            continue;
        ++count;
        if (oldest == nullptr)
            oldest = connection.get();
    }
    return count > allowed ? oldest : nullptr;
}

// Side connections of the rooms of one thread that belong to nobody yet, per room and address.
// Clients connect audio and video before their enter record and open the whiteboard right
// after it, so a few per text connection are normal; beyond that an address only ties up
// sockets.
class UnpairedConnections {
public:
    // Whether one more may wait at `peer`, which has `textConnections` open in the room.
    bool Admits(int room, const QHostAddress& peer, std::size_t textConnections) const;
    void Add(int room, const QHostAddress& peer);
    void Remove(int room, const QHostAddress& peer);

private:
    static QString Key(const QHostAddress& peer);

    std::array<std::map<QString, std::size_t>, kRoomCount> waiting_;
};

// Gives a side connection of a room (with its `link`, `room`, `owner`, `counted` among the
// unpaired and `pairTimer`) its owner; true when it had none before.
template <class Connection>
bool SetOwner(Connection& connection, UnpairedConnections& unpaired, const std::string& name,
              const char* why) {
    if (connection.counted) {
        unpaired.Remove(connection.room, connection.link.peer());
        connection.counted = false;
    }
    connection.pairTimer.stop();
    const bool first = connection.owner.empty();
    connection.owner = name;
    qInfo().noquote() << connection.link.label() << "belongs to" << FromGbk(name) << "(" << why
                      << ")";
    return first;
}

} // namespace kestrel::server
