/*
 * Serves the text channel of each room. Every accepted socket becomes a Session, and its first
 * record must be an enter record, checked against its session token or against a plain login from
 * the same address. The store and Presence then weigh the entry on the store thread before the
 * member joins its room's list. After entry, chat is relayed to the room or to one addressee.
 * Commands go to the registered observers, except rights commands, which are checked against
 * levels read fresh from the store. While the store is asked, the session's link is paused, and
 * the answer finds its session again by id. Closing removes the member, frees its place, tells the
 * room and observers, and deletes the session on a later turn of the event loop.
 */
#include "server/core/text_rooms.h"

#include "net/gbk_qt.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"
#include "protocol/core/wire_constants.h"
#include "server/core/record_link.h"
#include "server/core/wire_forms.h"

#include <QDebug>
#include <QTcpSocket>
#include <algorithm>
#include <limits>

namespace kestrel::server {

// One accepted text connection; its account and level mean something only once `entered` is set.
struct TextRooms::Session {
    Session(QTcpSocket* socket, int roomIndex, const ServerOptions& options)
        : link(socket, PeerLabel(QStringLiteral("text[%1]").arg(roomIndex), *socket), options.link),
          room(roomIndex), throttle(options.floodCapacity, options.floodWindow) {}

    RecordLink<CMsg> link;
    std::uint64_t id = 0; // names the session to answers from the store
    int room;
    bool asking = false; // waits for an answer from the store
    bool entered = false;
    bool quiet = false; // ends without a leave notice (expelled, refused, shutdown)
    // Handed to observers in MemberLeft, where side connections of an expelled member close at
    // once.
    bool expelled = false;
    Account account;
    EntryLevel level;
    std::uint64_t entrySerial = 0; // orders entries
    // Built from floodCapacity and floodWindow; every record after entry, except a leave, passes
    // through it.
    Throttle throttle;
    // Set when the socket came through a session token; then the enter name must be the token's
    // login.
    std::optional<SessionBinding> binding;
};

// What the store thread found for one enter record.
struct TextRooms::Admission {
    AccountLookup lookup;
    EntryLevel level;
    Presence::Entry entry = Presence::Entry::Admitted;
    Place place = Place::Unavailable;
    // With its defaults, a lookup that failed and returned early counts as not admitted: place
    // stays Unavailable.
    bool admitted() const { return entry == Presence::Entry::Admitted && place == Place::Taken; }
};

// Levels read on the store thread for one command; either `rooms` or `target` is filled, depending
// on the command.
struct TextRooms::Rights {
    int sender = 0;                             // the sender's level in its room
    int target = 0;                             // the level of the member a command names
    std::array<RoomSettings, kRoomCount> rooms; // for the room settings command
};

TextRooms::TextRooms(StoreThread& store, Presence& presence, const ServerOptions& options)
    : store_(store), presence_(presence), options_(options) {}

TextRooms::~TextRooms() = default;

// Ids start at 1 and only grow, so a late store answer for a closed session never finds a newer
// session under its id.
void TextRooms::Accept(QTcpSocket* socket, int room, const std::optional<SessionBinding>& binding) {
    auto owned = std::make_unique<Session>(socket, room, options_);
    Session& session = *owned;
    session.id = ++sessionIds_;
    session.binding = binding;
    sessions_.push_back(std::move(owned));
    session.link.Start([this, &session](CMsg& record) { return OnRecord(session, record); },
                       [this, &session](const QString&) { OnClosed(session); });
}

// Only entered sessions hold an account; a session entering later reads its account from the
// store.
void TextRooms::ProfileChanged(const Account& account) {
    for (auto& session : sessions_) {
        if (session->entered && session->account.name == account.name)
            session->account = account;
    }
}

void TextRooms::EndSession(const std::string& name, const QString& reason) {
    // Each close runs OnClosed, which frees the place and tells the room.
    for (auto& session : sessions_)
        if (session->entered && session->account.name == name)
            session->link.Close(reason);
}

// Pausing the link holds back the session's further records until the answer is handled, so they
// are acted on in order. The answer looks the session up by id, since the session may have closed
// and been deleted meanwhile. In that case `dropped` gets the result so that store work already
// done can be undone.
template <class Work, class Done, class Dropped>
void TextRooms::AskStore(Session& session, Work work, Done done, Dropped dropped) {
    session.asking = true;
    session.link.Pause();
    store_.Run(std::move(work), [this, id = session.id, done = std::move(done),
                                 dropped = std::move(dropped)](auto result) mutable {
        Session* asking = FindSession(id);
        if (asking == nullptr || !asking->link.open()) {
            dropped(result);
            return;
        }
        asking->asking = false;
        done(*asking, result);
        // The answer may have asked the store again.
        if (asking->link.open() && !asking->asking)
            asking->link.Resume();
    });
}

TextRooms::Session* TextRooms::FindSession(std::uint64_t id) {
    for (auto& session : sessions_)
        if (session->id == id)
            return session.get();
    return nullptr;
}

// Every session is marked quiet first, so the closes that follow send no leave notices.
void TextRooms::Shutdown() {
    CMsg stop;
    stop.SetCommandHeader("", 0, command::kServerStops);
    // The stop command is encoded once and the same bytes go to every session.
    const QByteArray bytes = RecordBytes(stop);
    for (auto& session : sessions_) {
        session->quiet = true;
        session->link.SendEncoded(bytes);
    }
    // Each link lets its socket write out the command before it closes.
    for (auto& session : sessions_)
        session->link.Close(QStringLiteral("server stops"));
    sessions_.clear();
    for (auto& members : rooms_)
        members.clear();
}

// The result is whether the link is still open after this record; it is false after a leave or any
// close.
bool TextRooms::OnRecord(Session& session, CMsg& record) {
    if (!session.entered) {
        if (record.type == record_type::kEnter)
            Enter(session, record);
        else
            session.link.Close(QStringLiteral("first record is not an enter record"));
        return session.link.open();
    }
    // A command keeps whatever type its sender's record last held, so only a plain record
    // with the closing mark is a leave.
    if (record.type == record_type::kLeave && record.m_bClose != 0 &&
        record.header[kHeaderCommandOffset] == kNoCommand) {
        session.link.Close(QStringLiteral("left the room"));
        return false;
    }
    // The leave check comes before the throttle, so a flooding client can still leave; a flooded
    // record is dropped and the connection stays.
    if (!session.throttle.Allow()) {
        qInfo().noquote() << session.link.label() << "flooding; record dropped";
        return true;
    }
    const ParsedHeader header = record.ParseHeader();
    // A record with a command in its header is a command; one without is chat.
    if (header.command != kNoCommand)
        Command(session, header.command, record);
    else
        Relay(session, record);
    return session.link.open();
}

void TextRooms::Enter(Session& session, const CMsg& record) {
    const std::string name = NameFromFullName(record.from);
    // Two ways in: a token-bound connection enters only under the token's login, and only while
    // Presence still ties the token to that login; an unbound one needs a plain login of that name
    // from the same peer address.
    if (session.binding) {
        // The token decides, and it must still be the login's: it ends with the login.
        if (name != session.binding->name ||
            presence_.OwnerOf(session.binding->token) != session.binding->name) {
            session.link.Close(
                QStringLiteral("enter as \"%1\" refused: not the user of its session token")
                    .arg(FromGbk(name)));
            return;
        }
    } else if (!presence_.LoggedInPlainFrom(name, session.link.peer())) {
        // A login over TLS enters only with its token, so nobody behind its address takes it.
        session.link.Close(QStringLiteral("enter as \"%1\" without a plain login from this address")
                               .arg(FromGbk(name)));
        return;
    }
    const int room = session.room;
    AskStore(
        session,
        [name, room, &presence = presence_](Store& store) {
            Admission admission;
            admission.lookup = store.LookUpAccount(name);
            if (!admission.lookup.account)
                return admission;
            admission.level = LevelOnEntry(TablesForLevels(store.Levels(name)), room);
            const RoomSettings settings = store.Rooms()[room];
            Presence::EntryRules rules;
            // Example: in a closed room, a member below manager level is refused, while a manager
            // or anyone higher still enters.
            rules.roomClosed = !settings.open && admission.level.level < kManagerLevel;
            rules.serverLimit = store.ServerLimit();
            // Hosts and above are held only by the server limit, since their room limit becomes
            // the largest int.
            rules.roomLimit = admission.level.level < kHostLevel ? settings.limit
                                                                 : std::numeric_limits<int>::max();
            // This server's rules first, then the place among all servers on the store.
            admission.entry = presence.Enter(name, room, rules);
            if (admission.entry != Presence::Entry::Admitted)
                return admission;
            admission.place = store.TakePlace(name, rules.serverLimit);
            // Without a place from the store, the Presence entry made just before is undone here
            // on the store thread, so later code only ever has a fully admitted entry to give
            // back.
            if (admission.place != Place::Taken)
                presence.Leave(name);
            return admission;
        },
        [this, record](Session& entering, const Admission& admission) {
            FinishEntry(entering, record, admission);
        },
        [this, name](const Admission& admission) {
            if (admission.admitted())
                Release(name);
        });
}

// Gives back both the local Presence entry and the store place; a store that fails to free only
// leaves a warning.
void TextRooms::Release(const std::string& name) {
    presence_.Leave(name);
    store_.Run([name](Store& store) { return store.FreePlace(name); },
               [name](bool freed) {
                   if (!freed)
                       qWarning().noquote() << "store: the place of" << FromGbk(name)
                                            << "stays taken until this server counts again";
               });
}

// Turns the admission into either a refusal or an entry to the room. A name in use gets a
// name-in-use record before the close; other refusals close without a record.
void TextRooms::FinishEntry(Session& session, const CMsg& record, const Admission& admission) {
    const std::string name = NameFromFullName(record.from);
    if (!admission.lookup.account) {
        session.link.Close((admission.lookup.storeFailed
                                ? QStringLiteral("enter as \"%1\" refused: the store failed")
                                : QStringLiteral("enter as unknown account \"%1\""))
                               .arg(FromGbk(name)));
        return;
    }
    const Account& account = *admission.lookup.account;
    const EntryLevel& level = admission.level;
    QString inUse;
    QString refused;
    switch (admission.entry) {
    case Presence::Entry::Admitted:
        break;
    case Presence::Entry::AlreadyInARoom:
        inUse = QStringLiteral("is already in a room");
        break;
    case Presence::Entry::RoomClosed:
        refused = QStringLiteral("the room is closed");
        break;
    case Presence::Entry::ServerFull:
        refused = QStringLiteral("the server is full");
        break;
    case Presence::Entry::RoomFull:
        refused = QStringLiteral("the room is full");
        break;
    }
    // The place matters only when Presence admitted; otherwise the store was never asked and place
    // keeps its default.
    if (admission.entry == Presence::Entry::Admitted) {
        switch (admission.place) {
        case Place::Taken:
            break;
        case Place::InARoomElsewhere:
            inUse = QStringLiteral("is in a room on another server");
            break;
        case Place::ServersFull:
            refused = QStringLiteral("the servers on the store are full");
            break;
        case Place::Unavailable:
            refused = QStringLiteral("the store is unavailable");
            break;
        }
    }
    // At most one of inUse and refused is ever set: each switch case sets at most one, and the
    // place switch runs only after Admitted, which sets neither.
    if (!inUse.isEmpty()) {
        CMsg refusal;
        refusal.type = record_type::kNameInUse;
        refusal.m_bClose = 1;
        refusal.from = FullName(account, level);
        session.link.Send(refusal);
        session.quiet = true;
        session.link.Close(QStringLiteral("\"%1\" ").arg(FromGbk(name)) + inUse);
        return;
    }
    if (!refused.isEmpty()) {
        session.quiet = true;
        session.link.Close(QStringLiteral("\"%1\" not admitted: ").arg(FromGbk(name)) + refused);
        return;
    }
    // entrySerial grows with each entry on this object, so of several members the later entrant
    // has the larger value, which LatestEntered compares.
    session.entered = true;
    session.account = account;
    session.level = level;
    session.entrySerial = ++entries_;
    // The newcomer joins the list before the notice is built, so the user list includes it and the
    // broadcast reaches it too.
    rooms_[session.room].push_back(&session);
    qInfo().noquote() << session.link.label() << "entered as" << FromGbk(name);

    // One record for everybody: a newcomer fills its roster from the list (which sets its own
    // name) before it handles the enter notice, so it neither misses a user nor lists itself
    // twice; the others refresh their user tables and add the newcomer's row.
    CMsg notice;
    notice.type = record_type::kEnter;
    notice.from = FullName(session.account, level);
    notice.to = record.to;
    notice.text = record.text; // the newcomer's login time: how it knows its own echo
    notice.clr = record.clr;
    notice.userList = UserList(session.room);
    Broadcast(session.room, notice);
    // A send in the broadcast can close the newcomer itself; observers are then not told of the
    // entry.
    if (!session.link.open())
        return;
    const RoomMember member = MemberOf(session);
    for (RoomObserver* observer : observers_)
        observer->MemberEntered(session.room, member);
}

// Chat from an entered member: checked, given the sender's own full name and cleared of control
// fields, then sent to the whole room, or, when private, only to the sender and its addressee.
void TextRooms::Relay(Session& session, CMsg& record) {
    if (ParseDecimal(record.type) < 0) {
        qInfo().noquote() << session.link.label() << "record of type" << record.type.c_str()
                          << "dropped";
        return;
    }
    if (NameFromFullName(record.from) != session.account.name) {
        qInfo().noquote() << session.link.label() << "chat under another name dropped";
        return;
    }
    // The rest of `from` is the sender's claim too: a level suffix or picture it does not have
    // would show in every receiver's chat.
    record.from = FullName(session.account, session.level);
    // The close mark, reserved field and user list are cleared, so a relayed record carries none
    // of the sender's making.
    record.m_bClose = 0;
    record.reserved = 0;
    record.userList.clear();
    // Any value but exactly "TRUE" counts as public.
    if (record.sec != "TRUE") {
        Broadcast(session.room, record);
        return;
    }
    const QByteArray bytes = RecordBytes(record);
    session.link.SendEncoded(bytes);
    // An addressee that is not in the room, or that is the sender, gets nothing more, so the
    // sender never receives two copies.
    if (Session* addressee = FindMember(session.room, StripLevelSuffix(record.to));
        addressee != nullptr && addressee != &session)
        addressee->link.SendEncoded(bytes);
}

// The five rights commands are checked here. Every other command goes to the observers in turn
// until one takes it, and std::none_of stops at the first that does.
void TextRooms::Command(Session& session, char command, const CMsg& record) {
    switch (command) {
    case command::kRoomSettings:
    case command::kExpel:
    case command::kWarn:
    case command::kSetHost:
    case command::kSetManager:
        break;
    default: {
        const RoomMember sender = MemberOf(session);
        if (std::none_of(observers_.begin(), observers_.end(), [&](RoomObserver* observer) {
                return observer->CommandReceived(session.room, sender, command, record);
            }))
            qInfo().noquote() << session.link.label() << "command" << QChar::fromLatin1(command)
                              << "not served here; dropped";
        return;
    }
    }
    // Rights as stored now: the command line may have changed them since the entry.
    AskStore(
        session,
        [command, room = session.room, sender = session.account.name,
         target = std::string(StripLevelSuffix(record.from))](Store& store) {
            Rights rights;
            rights.sender = LevelOnEntry(TablesForLevels(store.Levels(sender)), room).level;
            if (command == command::kRoomSettings)
                rights.rooms = store.Rooms();
            else
                rights.target = LevelOnEntry(TablesForLevels(store.Levels(target)), room).level;
            return rights;
        },
        [this, command, record](Session& sender, const Rights& rights) {
            if (command == command::kRoomSettings)
                RoomSettingsCommand(sender, record, rights);
            else
                MemberCommand(sender, command, record, rights);
        },
        [](const Rights&) {});
}

void TextRooms::MemberCommand(Session& session, char command, const CMsg& record,
                              const Rights& rights) {
    // With system level as the default, set manager alone needs it; expel and warn need host
    // level, and set host needs manager level.
    int needed = kSystemLevel;
    switch (command) {
    case command::kExpel:
    case command::kWarn:
        needed = kHostLevel;
        break;
    case command::kSetHost:
        needed = kManagerLevel;
        break;
    }
    const int senderLevel = rights.sender;
    const QString label = session.link.label();
    const std::string targetName(StripLevelSuffix(record.from));
    if (senderLevel < needed) {
        qWarning().noquote() << label << "command" << QChar::fromLatin1(command) << "on"
                             << FromGbk(targetName) << "refused: level" << senderLevel;
        return;
    }
    Session* target = FindMember(session.room, targetName);
    // The target must be in the sender's room, and a member cannot aim a command at itself.
    if (target == nullptr || target == &session) {
        qInfo().noquote() << label << "command" << QChar::fromLatin1(command)
                          << "without a valid target dropped";
        return;
    }
    // A target above kProtectedAbove cannot be touched, whatever the sender's level.
    if (rights.target > kProtectedAbove) {
        qWarning().noquote() << label << "command" << QChar::fromLatin1(command) << "on"
                             << FromGbk(targetName) << "refused: the target's level is higher";
        return;
    }
    const std::string displayName = DisplayName(target->account, target->level);
    CMsg out = MemberCommandRecord(MemberOf(session), command);
    switch (command) {
    // The target is sent the expel record first, then closed quiet and marked expelled, so the
    // room sees an expelled notice instead of a leave, and observers get expelled as true.
    case command::kExpel: {
        out.from = targetName;
        out.to = record.to.empty() ? Gbk("无") : record.to;
        target->link.Send(out);
        target->quiet = true;
        target->expelled = true;
        target->link.Close(QStringLiteral("expelled by ") + FromGbk(session.account.name));
        CMsg notice = MemberCommandRecord(MemberOf(session), command::kExpelled);
        notice.from = displayName;
        notice.to = out.to;
        Broadcast(session.room, notice);
        return;
    }
    case command::kWarn:
        out.from = targetName;
        out.to = record.to.empty() ? Gbk("管理员警告!") : record.to;
        target->link.Send(out);
        return;
    // Set host and set manager leave the switch to store the new level; out.clr carries that level
    // as decimal text.
    case command::kSetHost:
        out.clr = std::to_string(kHostLevel);
        out.to = LevelName(LevelBand::Host);
        break;
    case command::kSetManager: {
        const std::string roomKey = ManagerRoomKey(session.room);
        const int level = ParseDecimal(record.clr);
        // clr must equal std::to_string of its parsed value, so only its plain decimal form
        // passes; together with the level check, only "0" and the manager level's digits get
        // through.
        if (record.to != roomKey || (level != kManagerLevel && level != 0) ||
            record.clr != std::to_string(level)) {
            qWarning().noquote() << label << "manager change" << record.to.c_str()
                                 << record.clr.c_str() << "refused: not this room or level";
            return;
        }
        out.clr = record.clr;
        out.to = roomKey;
        break;
    }
    }
    // One store task writes the new level and reads the target's levels back; nullopt means the
    // write failed.
    AskStore(
        session,
        [targetName, room = session.room, level = ParseDecimal(out.clr)](
            Store& store) -> std::optional<std::array<int, kRoomCount>> {
            if (!store.SetLevel(targetName, room, level))
                return std::nullopt;
            return store.Levels(targetName);
        },
        [this, targetName, out](Session& sender,
                                const std::optional<std::array<int, kRoomCount>>& levels) {
            FinishLevelChange(sender, targetName, out, levels);
        },
        [](const std::optional<std::array<int, kRoomCount>>&) {});
}

// A target still in the room gets its entry level recomputed from the stored levels, so later user
// lists and full names show it; the broadcast goes out even when the target has left.
void TextRooms::FinishLevelChange(Session& session, const std::string& targetName, CMsg out,
                                  std::optional<std::array<int, kRoomCount>> targetLevels) {
    const QString label = session.link.label();
    if (!targetLevels) {
        qWarning().noquote() << label << "level change not stored";
        return;
    }
    if (Session* target = FindMember(session.room, targetName))
        target->level = LevelOnEntry(TablesForLevels(*targetLevels), session.room);
    qInfo().noquote() << label << FromGbk(session.account.name) << "set" << FromGbk(targetName)
                      << "to level" << ParseDecimal(out.clr);
    out.from = targetName;
    out.text = LevelChangeText(targetName, out.to, out.clr);
    Broadcast(session.room, out);
}

void TextRooms::RoomSettingsCommand(Session& session, const CMsg& record, const Rights& rights) {
    const QString label = session.link.label();
    if (rights.sender < kManagerLevel) {
        qWarning().noquote() << label << "room settings refused: level" << rights.sender;
        return;
    }
    const auto& rooms = rights.rooms;
    RoomSettings settings = rooms[session.room];
    // The dialog's meanings: an empty name or a limit of 0 keeps the current value, and the
    // password "n" means none.
    const std::string_view password = Trim(record.to);
    const int limit = ParseDecimal(record.clr);
    // A name used by another room is refused, but the room may send its own current name again.
    const bool nameTaken = std::any_of(rooms.begin(), rooms.end(), [&](const RoomSettings& r) {
        return &r != &rooms[session.room] && r.name == record.from;
    });
    // Example: from "", to "n", clr "0" keeps the name and limit and sets the password "n", which
    // means none.
    if ((!record.from.empty() && (!ValidRoomName(record.from) || nameTaken)) ||
        (!password.empty() && !ValidRoomPassword(password)) || limit < 0 || limit > kMaxRoomLimit) {
        qWarning().noquote() << label << "room settings refused: invalid or taken values";
        return;
    }
    if (!record.from.empty())
        settings.name = record.from;
    if (!password.empty())
        settings.password = password;
    if (limit > 0)
        settings.limit = limit;
    // `settings` was already merged from the current values, so a store that refuses leaves the
    // room as it was.
    AskStore(
        session,
        [room = session.room, settings](Store& store) { return store.SetRoom(room, settings); },
        [this, settings](Session& sender, bool stored) {
            const QString label = sender.link.label();
            if (!stored) {
                qWarning().noquote() << label << "room settings not stored";
                return;
            }
            qInfo().noquote() << label << "room renamed" << FromGbk(settings.name) << "limit"
                              << settings.limit;
            CMsg out = MemberCommandRecord(MemberOf(sender), command::kRoomSettings);
            out.from = settings.name;
            out.clr = std::to_string(settings.limit);
            // `to` stays blank: receivers have no use for the password.
            Broadcast(sender.room, out);
        },
        [](bool) {});
}

// Only an entered session has a membership to undo; any session, entered or not, is deleted on a
// later turn.
void TextRooms::OnClosed(Session& session) {
    if (session.entered) {
        session.entered = false;
        auto& members = rooms_[session.room];
        // The leaver is removed before the notice is built, so the user list in it no longer holds
        // the leaver.
        members.erase(std::remove(members.begin(), members.end(), &session), members.end());
        Release(session.account.name);
        if (!session.quiet) {
            CMsg notice;
            notice.type = record_type::kLeave;
            notice.from = FullName(session.account, session.level);
            notice.to = Gbk("所有人");
            notice.userList = UserList(session.room);
            Broadcast(session.room, notice);
        }
        const RoomMember member = MemberOf(session);
        // members.size() is the count left in the room after the removal.
        for (RoomObserver* observer : observers_)
            observer->MemberLeft(session.room, member, members.size(), session.expelled);
    }
    // The link is still on the stack of its own handlers.
    QTimer::singleShot(0, this, [this, target = &session] {
        // The session is matched by address only, so nothing happens if it is no longer in the
        // list.
        sessions_.remove_if([target](const auto& s) { return s.get() == target; });
    });
}

// Searches only entered members of the room, by exact account name; the first match wins.
TextRooms::Session* TextRooms::FindMember(int room, std::string_view name) {
    for (Session* member : rooms_[room])
        if (member->account.name == name)
            return member;
    return nullptr;
}

std::vector<std::string> TextRooms::UserList(int room) const {
    std::vector<std::string> lines;
    for (const Session* member : rooms_[room])
        lines.push_back(UserListLine(member->account, member->level));
    return lines;
}

RoomMember TextRooms::MemberOf(const Session& session) {
    RoomMember member{session.account.name, FullName(session.account, session.level),
                      session.level.level, session.link.peer(), session.entrySerial};
    // `bound` marks a member that entered by token; the address matching of side channels skips
    // it.
    member.bound = session.binding.has_value();
    return member;
}

std::vector<RoomMember> TextRooms::Members(int room) const {
    std::vector<RoomMember> members;
    for (const Session* member : rooms_[room])
        members.push_back(MemberOf(*member));
    return members;
}

// Counts open sessions of the room from `peer`, entered or not, comparing addresses as SameAddress
// does.
std::size_t TextRooms::ConnectionsFrom(int room, const QHostAddress& peer) const {
    return static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& session) {
            return session->room == room && session->link.open() &&
                   session->link.peer().isEqual(peer, QHostAddress::TolerantConversion);
        }));
}

bool TextRooms::SendTo(int room, const std::string& name, const CMsg& record) {
    Session* member = FindMember(room, name);
    // False when the name is not in the room or the send fails.
    return member != nullptr && member->link.Send(record);
}

// Sends to a copy of the member list: a send may close a member and change the room.
void TextRooms::Broadcast(int room, const CMsg& record, std::string_view except) {
    // Encoded once for all receivers; members whose name equals `except` are skipped.
    const QByteArray bytes = RecordBytes(record);
    const std::vector<Session*> members = rooms_[room];
    for (Session* member : members)
        if (member->account.name != except)
            member->link.SendEncoded(bytes);
}

void TextRooms::RemoveObserver(RoomObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Keeps only members that are unbound and at `peer`; the vector is taken by value and returned
// filtered.
std::vector<RoomMember> MembersFrom(std::vector<RoomMember> members, const QHostAddress& peer) {
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const RoomMember& member) {
                                     return member.bound ||
                                            !member.peer.isEqual(peer,
                                                                 QHostAddress::TolerantConversion);
                                 }),
                  members.end());
    return members;
}

// Example: entered values 3, 7 and 5 with 7 taken give the member with 5; when all are taken,
// nullopt. Only a strictly greater value replaces the current pick, so on a tie the earlier
// candidate stays.
std::optional<RoomMember> LatestEntered(const std::vector<RoomMember>& candidates,
                                        const std::function<bool(const RoomMember&)>& taken) {
    const RoomMember* latest = nullptr;
    for (const RoomMember& member : candidates) {
        if (!taken(member) && (!latest || member.entered > latest->entered))
            latest = &member;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

// The header carries the subject's full name and level along with the command.
CMsg MemberCommandRecord(const RoomMember& subject, char command) {
    CMsg out;
    out.SetCommandHeader(subject.fullName, subject.level, command);
    return out;
}

} // namespace kestrel::server
