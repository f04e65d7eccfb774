// The whiteboard of the ten rooms: the right (who may change the board), the relay of the
// holder's records to the room's other whiteboard connections, and the current board, which a
// client that opens its whiteboard late receives. A connection to the TLS port belongs to the
// user of its session token. Who a plain one belongs to is inferred (see side_channels.h): from
// the picture-list request its client sends on the text channel when it opens the whiteboard,
// else from its address.
#pragma once

#include "protocol/core/room_table.h"
#include "protocol/whiteboard/board_msg.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/side_channels.h"
#include "server/core/text_rooms.h"

#include <QObject>
#include <array>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

namespace kestrel::server {

class BoardRooms : public QObject, public RoomObserver {
public:
    BoardRooms(TextRooms& text, UnpairedConnections& unpaired, const ServerOptions& options);
    ~BoardRooms() override;

    // A new connection on room `room`'s whiteboard port, with the login of its session token
    // on the TLS port.
    void Accept(QTcpSocket* socket, int room, const std::optional<SessionBinding>& binding);
    // Every whiteboard connection is closed.
    void Shutdown();

    // RoomObserver
    void MemberEntered(int room, const RoomMember& member) override;
    void MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                    bool expelled) override;
    bool CommandReceived(int room, const RoomMember& sender, char command,
                         const CMsg& record) override;

    // Whether `name` holds room `room`'s whiteboard right.
    bool HoldsRight(int room, const std::string& name) const;

private:
    struct Connection;
    // A picture-list request not yet matched with a connection.
    struct PictureRequest {
        std::string name;
        QHostAddress peer;
        Throttle::Clock::time_point at;
    };
    struct Room {
        // The member holding the right, as present when it was granted.
        std::optional<RoomMember> holder;
        // The holder's pace, from the grant.
        std::optional<Throttle> pace;
        // The last board the holder sent, and whether it is the chess board.
        std::optional<CBaibanMsg> board;
        bool chess = false;
        std::deque<PictureRequest> requests; // oldest first
        DropLog drops;
    };

    void Attribute(Connection& connection, const std::string& name, const char* why);
    // The oldest unused request from the connection's address in the pairing window, if any.
    std::optional<std::string> TakeRequest(Room& room, const QHostAddress& peer);
    // No request came in the window: the address decides.
    void PairByAddress(Connection& connection);
    void CloseSurplus(int room, const QHostAddress& peer);
    // A user's newer bound connection replaces its older ones.
    void CloseReplaced(const Connection& newest);
    bool HasConnection(int room, const std::string& name) const;
    bool OnRecord(Connection& connection, CBaibanMsg& record);
    void Drop(Connection& connection, const QString& why);
    void OnClosed(Connection& connection);
    void Relay(const Connection& from, const CBaibanMsg& record);
    void Remember(Room& room, const CBaibanMsg& record);
    void AnswerJoin(Connection& connection);
    void Grant(int room, const RoomMember& member);
    void Release(int room, RoomMember holder);

    TextRooms& text_;
    UnpairedConnections& unpaired_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::array<Room, kRoomCount> rooms_;
};

} // namespace kestrel::server
