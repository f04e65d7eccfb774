// Sound and pictures of the ten rooms: the voice floor (who may talk and send video), and the
// relay of the holder's audio and video to the room's other media connections.
#pragma once

#include "protocol/core/room_table.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/side_channels.h"
#include "server/core/text_rooms.h"
#include "server/media/media_link.h"
#include "server/media/picture_splitter.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

namespace kestrel::server {

enum class MediaKind { Audio, Video };

// Two seconds of sound (8000 one-byte samples a second) wait at most for a slow receiver.
inline constexpr MediaQueueBound kAudioQueue{16000, 16000, 8000, 4000};
// Larger than a receiver reads as one picture, so no picture of a client (at most 10 000 bytes).
inline constexpr qint64 kMaxPictureBytes = 50000;
// A few pictures wait at most.
inline constexpr MediaQueueBound kVideoQueue{3 * kMaxPictureBytes, 3, 32 << 10, 64 << 10};

class MediaRooms : public QObject, public RoomObserver {
public:
    MediaRooms(TextRooms& text, UnpairedConnections& unpaired, const ServerOptions& options);
    ~MediaRooms() override;

    // A new connection on room `room`'s audio or video port, with the login of its session
    // token on the TLS port: it is that user's once the user is in the room.
    void Accept(QTcpSocket* socket, int room, MediaKind kind,
                const std::optional<SessionBinding>& binding);
    // Every media connection is closed.
    void Shutdown();
    // Bytes held for receivers that read slower than the holder sends, all rooms together.
    qint64 HeldBytes() const;

    // RoomObserver
    void MemberEntered(int room, const RoomMember& member) override;
    void MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                    bool expelled) override;
    bool CommandReceived(int room, const RoomMember& sender, char command,
                         const CMsg& record) override;

private:
    struct Connection;
    struct Room {
        // The member holding the voice floor, as present when it was granted.
        std::optional<RoomMember> holder;
        // The holder's pace, from the grant.
        std::optional<Throttle> soundPace;
        std::optional<Throttle> picturePace;
        DropLog drops;
    };

    // Gives the room's waiting connections to their users: a bound one to the user of its
    // session token once present, the others to members that came from their address.
    void PairWaiting(int room);
    void Attribute(Connection& connection, const std::string& name, const char* why);
    void CloseSurplus(int room, MediaKind kind, const QHostAddress& peer);
    // A user's newer bound connection of a kind replaces its older ones.
    void CloseReplaced(const Connection& newest);
    bool HasConnection(int room, MediaKind kind, const std::string& name) const;
    // Whether what comes on the connection is the holder's; one of no holder from the holder's
    // address becomes the holder's.
    bool FromHolder(Connection& connection);
    void OnBytes(Connection& connection, const QByteArray& bytes);
    void EndPicture(Connection& connection);
    void RelayPicture(Connection& from, const QByteArray& picture);
    void Relay(const Connection& from, const QByteArray& block);
    void Drop(const Connection& connection, const QString& why);
    void OnClosed(Connection& connection);
    void Grant(int room, const RoomMember& member);
    void Release(int room);

    TextRooms& text_;
    UnpairedConnections& unpaired_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::array<Room, kRoomCount> rooms_;
};

} // namespace kestrel::server
