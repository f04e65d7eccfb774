// The text channel of the rooms one thread serves: entering and leaving, user lists, chat relay
// and the moderation commands, with every record attributed to the user its connection belongs
// to. Used on its thread only; who is in which room is shared with the other threads through
// Presence and, with the other servers, through the store. The store is asked on the store
// thread: a connection waiting for its answer reads nothing further meanwhile, so its records
// keep their order, and the room goes on.
#pragma once

#include "protocol/core/msg.h"
#include "protocol/core/room_table.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/core/store_thread.h"
#include "server/store/store.h"

#include <QHostAddress>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace kestrel::server {

// A user present in a room's text channel, as the room's other channels see it.
struct RoomMember {
    std::string name;     // account name
    std::string fullName; // as the room shows it (image, grade, "001", name, level suffix)
    int level = 0;        // level in this room
    QHostAddress peer;
    std::uint64_t entered = 0; // grows with every entry to any room
    // Entered over TLS with its session token: its side connections are told apart by that
    // token, never by address.
    bool bound = false;
};

// The members of `members` whose text connection comes from `peer`, those bound by a session
// token left out: address rules never apply to them.
std::vector<RoomMember> MembersFrom(std::vector<RoomMember> members, const QHostAddress& peer);
// Of `candidates`, the latest to enter that `taken` does not rule out. A connection of another
// channel belongs to such a member: several users behind one address open theirs right after
// entering.
std::optional<RoomMember> LatestEntered(const std::vector<RoomMember>& candidates,
                                        const std::function<bool(const RoomMember&)>& taken);
// A command about `subject` as the room sees it: its image and grade, its level, the command
// char and its name.
CMsg MemberCommandRecord(const RoomMember& subject, char command);

// Another channel of the rooms (the whiteboard, the media) follows who is present and serves the
// text-channel commands that concern it.
class RoomObserver {
public:
    virtual ~RoomObserver() = default;
    // After the member's enter record went out.
    virtual void MemberEntered(int room, const RoomMember& member) = 0;
    // The member left, was expelled or lost the connection; `remaining` are still present.
    virtual void MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                            bool expelled) = 0;
    // A command the text rooms do not serve themselves; true when it was served here.
    virtual bool CommandReceived(int room, const RoomMember& sender, char command,
                                 const CMsg& record) = 0;
};

class TextRooms : public QObject {
    Q_OBJECT
public:
    TextRooms(StoreThread& store, Presence& presence, const ServerOptions& options);
    ~TextRooms() override;

    // A new connection on room `room`'s text port; one on its TLS port comes with the login its
    // session token belongs to, and enters as that user only.
    void Accept(QTcpSocket* socket, int room, const std::optional<SessionBinding>& binding);

    // Later user lists show the changed profile.
    void ProfileChanged(const Account& account);
    // Ends the user's session here, when it has one, without a leave notice from it: another
    // server admitted the user while this one's lease on the store had run out.
    void EndSession(const std::string& name, const QString& reason);
    // Every connection gets command '9', then all are closed.
    void Shutdown();

    // An observer stays until removed; a command goes to each in turn until one serves it.
    void AddObserver(RoomObserver* observer) { observers_.push_back(observer); }
    void RemoveObserver(RoomObserver* observer);
    std::vector<RoomMember> Members(int room) const;
    // Open text connections of the room from `peer`, entered or not.
    std::size_t ConnectionsFrom(int room, const QHostAddress& peer) const;
    // A text record to one member (false when not present) or to the whole room, but for the
    // member named `except` when one is.
    bool SendTo(int room, const std::string& name, const CMsg& record);
    void Broadcast(int room, const CMsg& record, std::string_view except = {});

private:
    struct Session;

    bool OnRecord(Session& session, CMsg& record);
    void OnClosed(Session& session);
    void Enter(Session& session, const CMsg& record);
    struct Admission;
    void FinishEntry(Session& session, const CMsg& record, const Admission& admission);
    // Gives up what an admission took: the user's presence here and its place on the store.
    void Release(const std::string& name);
    void Relay(Session& session, CMsg& record);
    void Command(Session& session, char command, const CMsg& record);
    struct Rights;
    void MemberCommand(Session& session, char command, const CMsg& record, const Rights& rights);
    void FinishLevelChange(Session& session, const std::string& targetName, CMsg out,
                           std::optional<std::array<int, kRoomCount>> targetLevels);
    void RoomSettingsCommand(Session& session, const CMsg& record, const Rights& rights);

    // Runs `work(store)` on the store thread while the session reads nothing further, then
    // `done(session, result)` here, unless the session has closed meanwhile; `dropped(result)`
    // runs then instead.
    template <class Work, class Done, class Dropped>
    void AskStore(Session& session, Work work, Done done, Dropped dropped);
    Session* FindSession(std::uint64_t id);
    Session* FindMember(int room, std::string_view name);
    std::vector<std::string> UserList(int room) const;
    static RoomMember MemberOf(const Session& session);

    StoreThread::Client store_;
    Presence& presence_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Session>> sessions_;
    std::array<std::vector<Session*>, kRoomCount> rooms_;
    std::vector<RoomObserver*> observers_;
    std::uint64_t entries_ = 0;
    std::uint64_t sessionIds_ = 0;
};

} // namespace kestrel::server
