/*
 * Helpers that decide which room member a side connection belongs to by peer address, and when a
 * leaving member takes such a connection along. UnpairedConnections counts, per room and per
 * address, side connections that are still waiting for an owner. Add and Remove change that count
 * by one each, and Admits is asked before an Add to cap it.
 */
#include "server/core/side_channels.h"

#include <algorithm>

namespace kestrel::server {

namespace {

// Three side channels per text connection wait at most (whiteboard, audio, video), and the
// audio and video of a client that has not connected its text channel yet.
constexpr std::size_t kUnpairedPerText = 3;
constexpr std::size_t kUnpairedSpare = 2;
constexpr std::chrono::milliseconds kShortestHold{20};
constexpr std::chrono::milliseconds kLongestHold{1000};

} // namespace

// Example: a pace that frees a slot in 3 ms still holds for 20 ms, and one that is 5 s away holds
// for 1000 ms.
std::chrono::milliseconds HoldFor(const Throttle& pace) {
    return std::clamp(pace.UntilAvailable(), kShortestHold, kLongestHold);
}

bool SameAddress(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// Members bound by a token are left out: their side channels are tied to them by the token, so the
// address says nothing about them.
std::size_t MembersAt(const std::vector<RoomMember>& members, const QHostAddress& peer) {
    return static_cast<std::size_t>(
        std::count_if(members.begin(), members.end(), [&](const RoomMember& member) {
            return !member.bound && SameAddress(member.peer, peer);
        }));
}

bool IsMember(const TextRooms& text, int room, const std::string& name) {
    const std::vector<RoomMember> members = text.Members(room);
    return std::any_of(members.begin(), members.end(),
                       [&](const RoomMember& member) { return member.name == name; });
}

bool ClosesWithLeaver(const RoomMember& leaver, bool expelled,
                      const std::vector<RoomMember>& remaining, const std::string& owner,
                      const QHostAddress& peer) {
    // An expelled owner's connections close even when `peer` is not the leaver's address;
    // otherwise both the address test and the count of unbound members left there must agree.
    if (expelled && owner == leaver.name)
        return true;
    return SameAddress(peer, leaver.peer) && MembersAt(remaining, peer) == 0;
}

bool UnpairedConnections::Admits(int room, const QHostAddress& peer,
                                 std::size_t textConnections) const {
    const auto& waiting = waiting_[room];
    const auto it = waiting.find(Key(peer));
    const std::size_t count = it == waiting.end() ? 0 : it->second;
    // Example: with 2 text connections from the address, up to 3*2+2 = 8 may wait; with none, only
    // 2 (audio and video sent before the text channel).
    return count < kUnpairedPerText * textConnections + kUnpairedSpare;
}

void UnpairedConnections::Add(int room, const QHostAddress& peer) {
    // operator[] starts an unseen room map entry or address at 0.
    ++waiting_[room][Key(peer)];
}

void UnpairedConnections::Remove(int room, const QHostAddress& peer) {
    auto& waiting = waiting_[room];
    const auto it = waiting.find(Key(peer));
    // Removing at an address with no count is ignored, so an extra Remove cannot make the count
    // wrap.
    if (it == waiting.end())
        return;
    // An address whose count reaches zero is erased, so the map holds only addresses that have
    // connections waiting.
    if (--it->second == 0)
        waiting.erase(it);
}

QString UnpairedConnections::Key(const QHostAddress& peer) {
    // IPv4-mapped IPv6 and plain IPv4 are one address.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

} // namespace kestrel::server
