// The text channel of the ten rooms: entering and leaving, user lists, chat relay and the
// moderation commands, with every record attributed to the user its connection belongs to.
#pragma once

#include "protocol/core/msg.h"
#include "protocol/core/room_table.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/store/store.h"

#include <QObject>
#include <array>
#include <list>
#include <memory>
#include <vector>

class QTcpSocket;

namespace kestrel::server {

class TextRooms : public QObject {
    Q_OBJECT
public:
    TextRooms(Store& store, Logins& logins, const ServerOptions& options);
    ~TextRooms() override;

    // A new connection on room `room`'s text port.
    void Accept(QTcpSocket* socket, int room);

    std::array<int, kRoomCount> Counts() const;
    // True while the user is in any room.
    bool Present(const std::string& name) const;
    // Later user lists show the changed profile.
    void ProfileChanged(const Account& account);
    // Every connection gets command '9', then all are closed.
    void Shutdown();

private:
    struct Session;

    bool OnRecord(Session& session, CMsg& record);
    void OnClosed(Session& session);
    void Enter(Session& session, const CMsg& record);
    void Relay(Session& session, CMsg& record);
    void Command(Session& session, char command, const CMsg& record);
    void RoomSettingsCommand(Session& session, int senderLevel, const CMsg& record);

    int RightsLevel(const Session& session);
    Session* FindMember(int room, std::string_view name);
    std::vector<std::string> UserList(int room) const;
    // Sends to a copy of the member list: a send may close a member and change the room.
    void Broadcast(int room, const CMsg& record);
    CMsg CommandRecord(const Session& sender, char command) const;

    Store& store_;
    Logins& logins_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Session>> sessions_;
    std::array<std::vector<Session*>, kRoomCount> rooms_;
};

} // namespace kestrel::server
