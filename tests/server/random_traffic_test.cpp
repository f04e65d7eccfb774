// Seeded random traffic through two rooms: well-formed but arbitrary records from users of
// every level, with spoofed names, stray commands, oversized fields, leaves, drops and
// re-entries. One record (plus a sync line from the same connection) is in flight at a time,
// so a seed replays exactly; after each step the server must have kept whispers private,
// named every relayed line's real sender, carried out exactly the commands the rules allow,
// and left every roster in step with the room. The rules are written out below, not taken
// from the server.
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/room_table.h"
#include "tests/support/client_roster.h"
#include "tests/support/server_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace kestrel::server::testing {
namespace {

constexpr int kRoomsUsed = 2;
constexpr int kSteps = 300;
// A record as large as the server takes leaves room for the other fields.
constexpr std::size_t kLargestField = 60000;

std::uint32_t Seed() {
    if (const char* text = std::getenv("KESTREL_TRAFFIC_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 20261216;
}

ServerOptions Options() {
    ServerOptions options;
    // Sync lines double the traffic; the flood limit has its own tests.
    options.floodCapacity = 1000000;
    return options;
}

// The rules. Levels: below 30 ordinary, 30 to 79 host, 80 to 100 manager; at least 90 in
// every room makes a system user, who acts as 100 everywhere.
using Levels = std::array<int, kRoomCount>;

bool SystemUser(const Levels& levels) {
    return std::all_of(levels.begin(), levels.end(), [](int level) { return level >= 90; });
}

// The level a user acts with in `room`.
int ActingLevel(const Levels& levels, int room) {
    return SystemUser(levels) ? 100 : levels[room];
}

// The suffix a user's name carries in `room`.
std::string SuffixIn(const Levels& levels, int room) {
    const int level = levels[room];
    return SystemUser(levels)            ? Gbk("(系统)")
           : level >= 80 && level <= 100 ? Gbk("(管理)")
           : level >= 30 && level < 80   ? Gbk("(主持)")
                                         : std::string();
}

// Who may send what: expel and warn from 30, make host and room settings from 80, make or
// remove a room manager at 100 only. The server serves no other command from a client.
std::optional<int> LowestSender(char command) {
    switch (command) {
    case '0':
    case '2':
        return 30;
    case '4':
    case '7':
        return 80;
    case '3':
        return 100;
    default:
        return std::nullopt;
    }
}

// Who may be acted on: nobody above 80, so managers can act on each other.
constexpr int kHighestTarget = 80;

enum class Kind { Chat, Command, Leave, Drop, Enter, SecondEnter, EnterWithoutLogin };

struct Member {
    std::string name;
    std::unique_ptr<TextConnection> link;
    int room = -1; // -1: in no room
    bool loggedIn = false;
    bool expelled = false;
    std::string fullName; // what its client sends, fixed at entry
    std::optional<ClientRoster> roster;
};

struct Step {
    int number = 0;
    Kind kind = Kind::Chat;
    Member* sender = nullptr;
    int room = -1;
    char command = kNoCommand;
    Member* target = nullptr;      // the member a command names, if it names one
    bool mayAct = false;           // the rules let the command take effect
    int levelGiven = 0;            // the level a manager change ('3') asks for
    std::set<std::string> reached; // who received the command itself
    bool expectDelivery = false;
    bool foreignName = false; // the line names another user
    std::set<std::string> expected, delivered, synced, sawNotice;
    std::optional<std::set<std::string>> listed; // the newcomer's user list
    std::map<std::string, Levels> levelsBefore;
    std::array<RoomSettings, kRoomCount> roomsBefore;
};

class RandomTraffic : public ::testing::Test {
protected:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <class T> const T& OneOf(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))];
    }
    std::string Bytes(std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(Pick(256));
        return bytes;
    }
    // Mostly short, now and then as large as a record may be.
    std::string Filler() {
        const int p = Pick(20);
        return Bytes(p == 0 ? kLargestField : p < 3 ? 550 : static_cast<std::size_t>(Pick(40)));
    }

    Levels LevelsOf(const Member& m) { return fixture.store().Levels(m.name); }
    std::string Suffix(const Member& m, int room) { return SuffixIn(LevelsOf(m), room); }
    // The full name the server knows the member by in its room now.
    std::string CurrentFullName(const Member& m) { return FullNameOf(m.name, Suffix(m, m.room)); }
    std::set<std::string> Present(int room) const {
        std::set<std::string> names;
        for (const Member& m : members)
            if (m.room == room && !m.expelled)
                names.insert(m.name);
        return names;
    }
    std::vector<Member*> Where(const std::function<bool(const Member&)>& pick) {
        std::vector<Member*> found;
        for (Member& m : members)
            if (pick(m))
                found.push_back(&m);
        return found;
    }
    Member* Named(std::string_view name) {
        for (Member& m : members)
            if (m.name == name)
                return &m;
        return nullptr;
    }
    Member& AnyMember() {
        return members[static_cast<std::size_t>(Pick(static_cast<int>(members.size())))];
    }
    // One of the forms a client may name `m` by: bare, with its suffix, with another suffix.
    std::string SomeNameOf(const Member& m) {
        const int form = Pick(3);
        return form == 0   ? m.name
               : form == 1 ? m.name + Suffix(m, std::max(m.room, 0))
                           : m.name + Gbk("(系统)");
    }
    std::string AnyUserName() { return SomeNameOf(AnyMember()); }

    void AddMember(const std::string& name, int level) {
        fixture.AddUser(name, level);
        members.emplace_back().name = name;
    }

    Step Begin(Kind kind, Member* sender) {
        Step step;
        step.number = ++stepNumber;
        step.kind = kind;
        step.sender = sender;
        step.room = sender->room;
        for (const Member& m : members)
            step.levelsBefore[m.name] = LevelsOf(m);
        step.roomsBefore = fixture.store().Rooms();
        return step;
    }
    // The level a member acted with in the step's room before the step.
    static int LevelBefore(const Step& step, const Member& m) {
        return ActingLevel(step.levelsBefore.at(m.name), step.room);
    }
    std::string Tag(const Step& step) const { return "#" + std::to_string(step.number) + ":"; }

    void SendSync(const Step& step) {
        step.sender->link->Send(
            ChatRecord(step.sender->fullName, Gbk("所有人"), Tag(step) + "sync"));
    }

    // Reads and checks everything every member has received so far.
    void Drain(Step& step) {
        for (Member& m : members) {
            while (m.link && m.link->Pending() > 0)
                Check(m, *m.link->Next(0), step);
        }
    }

    void Check(Member& receiver, const CMsg& record, Step& step) {
        SCOPED_TRACE("received by " + receiver.name);
        const std::string& sender = step.sender->name;
        const char command = CommandOf(record);
        if (command != kNoCommand) {
            EXPECT_EQ(step.kind, Kind::Command) << "command " << command;
            EXPECT_TRUE(command == step.command || (command == '1' && step.command == '0'))
                << "command " << command << " after " << step.command;
            EXPECT_NE(std::string_view("012347").find(command), std::string_view::npos) << command;
            if (step.command == '7') {
                EXPECT_GE(LevelBefore(step, *step.sender), 80);
            } else {
                EXPECT_TRUE(step.mayAct) << "command " << command << " the rules forbid";
            }
            if (command == '0' || command == '2') {
                EXPECT_EQ(&receiver, step.target) << "command " << command;
                EXPECT_EQ(record.from, receiver.name) << "command " << command;
            }
            if (command == '0')
                receiver.expelled = true;
            if (command == step.command)
                step.reached.insert(receiver.name);
            receiver.roster->Apply(record);
            return;
        }
        if (record.type == "-1" || record.type == "-2") {
            EXPECT_EQ(BareName(record.from), sender) << "notice of type " << record.type;
            if (record.type == "-1") {
                EXPECT_EQ(step.kind, Kind::Enter);
                EXPECT_EQ(record.from, CurrentFullName(*step.sender));
                if (&receiver == step.sender) {
                    std::set<std::string> listed;
                    for (const std::string& line : record.userList)
                        listed.insert(std::string(StripLevelSuffix(ParseUserListLine(line).name)));
                    step.listed = listed;
                }
            } else {
                EXPECT_TRUE(step.kind == Kind::Leave || step.kind == Kind::Drop);
            }
            step.sawNotice.insert(receiver.name);
            receiver.roster->Apply(record);
            return;
        }
        const std::string tag = Tag(step);
        if (record.text.compare(0, tag.size(), tag) != 0) {
            ADD_FAILURE() << "stray record of type " << record.type << " from " << record.from;
            return;
        }
        EXPECT_EQ(record.from, CurrentFullName(*step.sender)) << "line of type " << record.type;
        EXPECT_EQ(record.m_bClose, 0);
        if (record.sec == "TRUE") {
            EXPECT_TRUE(receiver.name == sender || StripLevelSuffix(record.to) == receiver.name)
                << "whisper to " << record.to;
        }
        if (record.text == tag + "sync") {
            step.synced.insert(receiver.name);
        } else {
            EXPECT_EQ(step.kind, Kind::Chat);
            step.delivered.insert(receiver.name);
        }
        receiver.roster->Apply(record);
    }

    // Waits until `done` holds, reading as records come, then checks the step's outcome.
    void Finish(Step& step, const std::function<bool()>& done) {
        const bool finished = test::WaitUntil(
            [&] {
                Drain(step);
                return done();
            },
            5000);
        Drain(step);
        EXPECT_TRUE(finished) << "step did not complete";
        for (Member& m : members) {
            if (m.expelled) {
                EXPECT_TRUE(m.link->WaitClosed(2000)) << m.name << " stays after an expulsion";
                Gone(m);
            }
        }
        if (step.expectDelivery) {
            EXPECT_EQ(step.delivered, step.expected);
        }
        if (step.foreignName) {
            EXPECT_TRUE(step.delivered.empty()) << "a line under another name was relayed";
        }
        if (step.listed) {
            EXPECT_EQ(*step.listed, Present(step.room)) << "user list of the newcomer";
        }
        if (step.mayAct)
            CheckCommandTookEffect(step);
        for (Member& m : members) {
            if (m.room < 0)
                continue;
            SCOPED_TRACE("roster of " + m.name);
            EXPECT_EQ(m.link->socket().state(), QAbstractSocket::ConnectedState);
            std::set<std::string> rows;
            for (const std::string& row : m.roster->Rows())
                rows.insert(std::string(StripLevelSuffix(row)));
            EXPECT_EQ(rows, Present(m.room));
        }
        CheckStore(step);
    }

    // A command the rules allow reaches whom it should and changes what it should.
    void CheckCommandTookEffect(const Step& step) {
        const std::string& target = step.target->name;
        switch (step.command) {
        case '0':
        case '2':
            EXPECT_EQ(step.reached, std::set<std::string>{target}) << "command " << step.command;
            break;
        case '3':
        case '4':
            EXPECT_EQ(step.reached, Present(step.room)) << "command " << step.command;
            EXPECT_EQ(LevelsOf(*step.target)[static_cast<std::size_t>(step.room)],
                      step.command == '4' ? 30 : step.levelGiven);
            break;
        default:
            ADD_FAILURE() << "no rule for command " << step.command;
        }
    }

    // Levels and room settings change only through a command its sender had the rights for.
    void CheckStore(const Step& step) {
        for (const Member& m : members) {
            const auto before = step.levelsBefore.at(m.name);
            const auto after = LevelsOf(m);
            for (int room = 0; room < kRoomCount; ++room) {
                if (before[room] == after[room])
                    continue;
                SCOPED_TRACE(m.name + " changed from " + std::to_string(before[room]) + " to " +
                             std::to_string(after[room]) + " in room " + std::to_string(room));
                EXPECT_EQ(step.kind, Kind::Command);
                EXPECT_TRUE(step.command == '3' || step.command == '4') << step.command;
                EXPECT_TRUE(step.mayAct);
                EXPECT_EQ(room, step.room);
                EXPECT_TRUE(step.target && m.name == step.target->name);
            }
        }
        const auto rooms = fixture.store().Rooms();
        for (int room = 0; room < kRoomCount; ++room) {
            const RoomSettings &a = step.roomsBefore[room], &b = rooms[room];
            if (a.name == b.name && a.limit == b.limit && a.password == b.password &&
                a.open == b.open)
                continue;
            SCOPED_TRACE("settings of room " + std::to_string(room));
            EXPECT_EQ(step.command, '7');
            EXPECT_GE(LevelBefore(step, *step.sender), 80);
            EXPECT_EQ(room, step.room);
            EXPECT_EQ(a.open, b.open);
        }
    }

    void Gone(Member& m) {
        m.link.reset();
        m.roster.reset();
        m.room = -1;
        m.loggedIn = false;
        m.expelled = false;
    }

    // Logs in and enters `room` the way a client does; false when the room refused.
    bool EnterRoom(Member& m, int room) {
        m.room = room; // the room the step is about, even before the server agrees
        Step step = Begin(Kind::Enter, &m);
        SCOPED_TRACE("step " + std::to_string(step.number) + ": " + m.name + " enters room " +
                     std::to_string(room));
        const auto reply = fixture.Login(m.name, PasswordOf(m.name));
        EXPECT_TRUE(reply && reply->code == account::kLoginAccepted);
        if (!reply || reply->code != account::kLoginAccepted) {
            m.room = -1;
            return false;
        }
        m.loggedIn = true;
        RoomTables tables;
        FillRoomTables(tables, *reply);
        for (int r = 0; r < kRoomsUsed; ++r)
            EXPECT_EQ(tables.counts[r], static_cast<int>(Present(r).size() - (r == room)))
                << "count of room " << r;
        EXPECT_EQ(tables.levels, step.levelsBefore.at(m.name));
        const std::string suffix = SuffixIn(tables.levels, room);
        m.fullName = MakeFullName(reply->image, reply->grade, m.name, suffix);
        m.roster.emplace(m.fullName);
        m.link = std::make_unique<TextConnection>();
        EXPECT_TRUE(m.link->Connect(fixture.TextPort(room)));
        // A step's record and its sync line go out back to back: no waiting for an ack.
        m.link->socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m.link->Send(EnterRecord(m.fullName + suffix, std::to_string(step.number)));
        const bool admitted = [&] {
            bool closed = false;
            Finish(step, [&] {
                closed = m.link->socket().state() == QAbstractSocket::UnconnectedState;
                if (closed && step.sawNotice.empty()) {
                    m.room = -1;
                    return true;
                }
                for (const std::string& name : Present(room))
                    if (!step.sawNotice.count(name))
                        return false;
                return true;
            });
            return !closed || !step.sawNotice.empty();
        }();
        if (!admitted) {
            // Only a full room turns an ordinary user away.
            EXPECT_LT(ActingLevel(tables.levels, room), 30);
            EXPECT_GE(static_cast<int>(Present(room).size()), fixture.store().Rooms()[room].limit);
            m.link.reset();
            m.roster.reset();
        }
        return admitted;
    }

    void RandomChat(Member& s) {
        Step step = Begin(Kind::Chat, &s);
        SCOPED_TRACE("step " + std::to_string(step.number) + ": chat from " + s.name);
        CMsg record;
        if (Pick(4) == 0) {
            record.header = EmptyHeader();
            for (std::size_t i = 0; i < kHeaderSize; ++i)
                if (i != 6)
                    record.header[i] = static_cast<char>(Pick(256));
        }
        const int fromKind = Pick(10);
        Member& other = *OneOf(Where([&](const Member& m) { return &m != &s; }));
        if (fromKind < 5)
            record.from = s.fullName;
        else if (fromKind == 5)
            record.from = FullNameOf(s.name, Gbk("(系统)"));
        else if (fromKind == 6)
            record.from = MakeFullName(15, 9, s.name, Suffix(s, s.room));
        else if (fromKind == 7)
            record.from = FullNameOf(other.name, Suffix(other, std::max(other.room, 0)));
        else
            record.from = Bytes(static_cast<std::size_t>(Pick(12)));
        step.foreignName = fromKind >= 7;
        record.type = OneOf<std::string>(
            {"0", "0", "1", "3", "17", "", "-1", "-2", "-7", "abc", "-0", "99999999999"});
        record.sec = OneOf<std::string>({"TRUE", "TRUE", "FALSE", "FALSE", "", "true"});
        const int toKind = Pick(5);
        record.to = toKind == 0   ? Gbk("所有人")
                    : toKind == 1 ? "ghost"
                    : toKind == 2 ? Bytes(static_cast<std::size_t>(Pick(30)))
                                  : AnyUserName();
        record.clr = Pick(2) ? "0,136,255" : Bytes(static_cast<std::size_t>(Pick(20)));
        record.m_bClose = Pick(8) == 0 && record.type != "-2" ? 1 : 0;
        if (Pick(6) == 0)
            for (int k = Pick(20); k > 0; --k)
                record.userList.push_back(AnyUserName() + "\t3\t0\t" + Bytes(8));
        record.text = Tag(step) + Filler();
        step.expectDelivery = fromKind < 5 && (record.type == "0" || record.type == "1" ||
                                               record.type == "3" || record.type == "17");
        if (record.sec != "TRUE") {
            step.expected = Present(s.room);
        } else {
            step.expected = {s.name};
            if (const Member* addressee = Named(StripLevelSuffix(record.to));
                addressee && addressee->room == s.room)
                step.expected.insert(addressee->name);
        }
        s.link->Send(record);
        SendSync(step);
        Finish(step, [&] { return Synced(step); });
    }

    void RandomCommand(Member& s) {
        Step step = Begin(Kind::Command, &s);
        static const std::string kChars = "0123456789Adefghijklmnopqrstuvwxy";
        const int p = Pick(10);
        char command = p < 8 ? "02347"[Pick(5)]
                       : p < 9
                           ? kChars[static_cast<std::size_t>(Pick(static_cast<int>(kChars.size())))]
                           : static_cast<char>(Pick(256));
        // The whiteboard right's requests change who holds it, which this model does not
        // follow; the whiteboard's own tests cover them.
        if (command == kNoCommand || command == 'b' || command == 'c')
            command = '+';
        step.command = command;
        SCOPED_TRACE("step " + std::to_string(step.number) + ": command " + command + " from " +
                     s.name);
        CMsg record;
        const Member& claimed =
            members[static_cast<std::size_t>(Pick(static_cast<int>(members.size())))];
        record.SetCommandHeader(Pick(3) ? s.fullName : FullNameOf(claimed.name),
                                OneOf<int>({0, 30, 80, 99, 100, Pick(100)}), command);
        if (Pick(5) == 0)
            for (std::size_t i = 0; i < kHeaderSize; ++i)
                if (i != 6)
                    record.header[i] = static_cast<char>(Pick(256));
        // Mostly a neighbour, so that commands with the rights do take effect.
        const auto neighbours =
            Where([&](const Member& m) { return m.room == s.room && &m != &s; });
        const int targetKind = Pick(10);
        if (targetKind < 6 && !neighbours.empty()) {
            step.target = OneOf(neighbours);
            record.from = SomeNameOf(*step.target);
        } else if (targetKind < 8) {
            step.target = &AnyMember();
            record.from = SomeNameOf(*step.target);
        } else if (targetKind == 8) {
            step.target = &s;
            record.from = s.name;
        } else {
            record.from = Pick(2) ? Gbk("新房间") + std::to_string(Pick(10))
                                  : Bytes(static_cast<std::size_t>(Pick(25)));
        }
        const std::string ownRoom = "droom" + std::to_string(s.room + 1);
        if (command == '3')
            record.to =
                Pick(4) ? ownRoom
                        : OneOf<std::string>({"droom1", "droom2", "droom5", "droom" + Bytes(1)});
        else if (command == '7')
            record.to =
                OneOf<std::string>({"", "n", " pw ", Bytes(static_cast<std::size_t>(Pick(30)))});
        else
            record.to = Filler();
        record.clr = Pick(4) != 0 ? OneOf<std::string>({"80", "0"})
                                  : OneOf<std::string>({"80", "0", "30", "100", "080", " 80", "abc",
                                                        "-1", "1", "20", "251", "0,136,255"});
        record.type = OneOf<std::string>({"0", "-1", "-2", "", "x"});
        record.m_bClose = Pick(4) == 0 ? 1 : 0;
        const std::optional<int> lowest = LowestSender(command);
        const Member* t = step.target;
        step.levelGiven = record.clr == "80" ? 80 : 0;
        step.mayAct =
            command != '7' && lowest && LevelBefore(step, s) >= *lowest && t && t != &s &&
            t->room == s.room && LevelBefore(step, *t) <= kHighestTarget &&
            (command != '3' || (record.to == ownRoom && (record.clr == "80" || record.clr == "0")));
        if (Pick(6) == 0)
            for (int k = Pick(20); k > 0; --k)
                record.userList.push_back(AnyUserName() + "\t3\t100");
        s.link->Send(record);
        SendSync(step);
        Finish(step, [&] { return Synced(step); });
    }

    bool Synced(const Step& step) {
        for (const std::string& name : Present(step.room))
            if (!step.synced.count(name))
                return false;
        return true;
    }

    // Leaves with the leave record, or drops the connection when someone will notice.
    void Depart(Member& s) {
        const bool drop = Present(s.room).size() > 1 && Pick(2) == 0;
        Step step = Begin(drop ? Kind::Drop : Kind::Leave, &s);
        SCOPED_TRACE("step " + std::to_string(step.number) + ": " + s.name +
                     (drop ? " drops" : " leaves"));
        std::unique_ptr<TextConnection> link = std::move(s.link);
        Gone(s);
        if (drop) {
            link->socket().abort();
        } else {
            CMsg leave = ChatRecord(s.fullName, Gbk("所有人"), "");
            leave.type = "-2";
            leave.m_bClose = 1;
            link->Send(leave);
        }
        Finish(step, [&] {
            if (!drop && link->socket().state() != QAbstractSocket::UnconnectedState)
                return false;
            for (const std::string& name : Present(step.room))
                if (!step.sawNotice.count(name))
                    return false;
            return true;
        });
    }

    // An enter from a second connection (the user is in a room) or without a login: refused
    // and closed, and nobody else hears of it.
    void RefusedEnter(Member& m) {
        const bool second = m.room >= 0;
        const int room = Pick(kRoomsUsed);
        Step step = Begin(second ? Kind::SecondEnter : Kind::EnterWithoutLogin, &m);
        SCOPED_TRACE("step " + std::to_string(step.number) + ": extra enter of " + m.name);
        TextConnection extra;
        ASSERT_TRUE(extra.Connect(fixture.TextPort(room)));
        extra.Send(EnterRecord(FullNameOf(m.name) + Suffix(m, room), "00:00:00"));
        Finish(step, [&] { return extra.socket().state() == QAbstractSocket::UnconnectedState; });
        if (second) {
            const auto refusal = extra.Next(0);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->m_bClose, 1);
            EXPECT_EQ(BareName(refusal->from), m.name);
            EXPECT_EQ(CommandOf(*refusal), kNoCommand);
            EXPECT_NE(refusal->type, "-2");
        }
        EXPECT_EQ(extra.Pending(), 0u);
    }

    ServerFixture fixture{Options()};
    std::mt19937 rng;
    std::vector<Member> members;
    int stepNumber = 0;
};

TEST_F(RandomTraffic, ServerKeepsItsPromisesUnderRandomRecords) {
    const std::uint32_t seed = Seed();
    std::printf("random traffic seed %u (KESTREL_TRAFFIC_SEED repeats a run)\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    for (auto [name, level] : {std::pair{"boss", 100}, std::pair{"mia", 80}, std::pair{"hank", 30},
                               std::pair{"pat", 0}, std::pair{"tom", 0}})
        AddMember(name, level);
    members.reserve(members.size() + kRoomsUsed); // newcomers at the end; steps keep pointers
    for (Member& m : members)
        ASSERT_TRUE(EnterRoom(m, Pick(kRoomsUsed)));

    for (int n = 0; n < kSteps && !HasFailure(); ++n) {
        const auto inRoom = Where([](const Member& m) { return m.room >= 0; });
        const auto outside = Where([](const Member& m) { return m.room < 0; });
        const int p = Pick(100);
        if (inRoom.empty() || (!outside.empty() && p < 10)) {
            EnterRoom(*OneOf(outside), Pick(kRoomsUsed));
        } else if (p < 45) {
            RandomChat(*OneOf(inRoom));
        } else if (p < 88) {
            RandomCommand(*OneOf(inRoom));
        } else if (p < 95) {
            Depart(*OneOf(inRoom));
        } else {
            const auto refused = Where([](const Member& m) { return m.room >= 0 || !m.loggedIn; });
            RefusedEnter(*OneOf(refused));
        }
    }

    // Still serving: a newcomer enters each room (limits put back, commands may have shrunk
    // them), its user list is the room as the others see it, and its line reaches them all.
    for (int room = 0; room < kRoomsUsed; ++room) {
        RoomSettings settings = fixture.store().Rooms()[room];
        settings.limit = 50;
        ASSERT_TRUE(fixture.store().SetRoom(room, settings));
        AddMember("newbie" + std::to_string(room), 0);
        Member& newcomer = members.back();
        ASSERT_TRUE(EnterRoom(newcomer, room));
        Step step = Begin(Kind::Chat, &newcomer);
        step.expectDelivery = true;
        step.expected = Present(room);
        CMsg line = ChatRecord(newcomer.fullName, Gbk("所有人"), Tag(step) + "hello");
        newcomer.link->Send(line);
        SendSync(step);
        Finish(step, [&] { return Synced(step); });
    }
}

} // namespace
} // namespace kestrel::server::testing
