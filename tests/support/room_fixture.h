// A room wired to a scripted prompt port, a link that records what would go on the wire and
// hooks that record what the other subsystems would be handed.
#pragma once

#include "engine/core/session_state.h"
#include "engine/room/room.h"
#include "protocol/core/archive.h"
#include "protocol/core/gbk.h"
#include "tests/support/recording_hooks.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/session_fakes.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrel::test {

// Records what the session would do. Commands get their header the way the session fills it,
// so tests can compare whole records with hand-written bytes.
class RecordingLink : public SessionLink {
public:
    explicit RecordingLink(const SessionState& state) : state_(state) {}

    void SendRecord(const CMsg& record) override {
        sent.push_back(record);
        commands.push_back('\0');
    }
    void SendCommand(CMsg record, char command) override {
        record.SetCommandHeader(state_.ownFullName, state_.entryLevel, command);
        sent.push_back(record);
        commands.push_back(command);
    }
    void TearDownTextChannel() override { ++teardowns; }
    void EndSession(SessionEnd reason) override { ends.push_back(reason); }

    std::string Wire(std::size_t i) const { return EncodeRecord(sent.at(i)); }

    std::vector<CMsg> sent;
    std::vector<char> commands; // '\0' for a plain record
    int teardowns = 0;
    std::vector<SessionEnd> ends;

private:
    const SessionState& state_;
};

inline std::string Utf8(const std::string& gbkText) {
    return gbk::ToUtf8(gbkText);
}

class RoomTest : public ::testing::Test {
protected:
    RoomTest() {
        state.ownFullName = MakeFullName(3, 2, "me", "");
        state.loginTime = "10:00:00";
        state.enterConfirmed = true;
    }

    // A full name as other clients send it in `from`.
    static std::string FullName(const std::string& displayNameUtf8, int image = 5) {
        return MakeFullName(image, 1, Gbk(displayNameUtf8), "");
    }
    // A chat record from another user (names in UTF-8).
    static CMsg Chat(const std::string& from, const std::string& to, const std::string& text,
                     const std::string& sec = "FALSE", const std::string& type = "0") {
        CMsg record;
        record.type = type;
        record.from = FullName(from);
        record.to = Gbk(to);
        record.sec = sec;
        record.text = Gbk(text);
        return record;
    }
    static CMsg Notice(const std::string& type, const std::string& fullName) {
        CMsg record;
        record.type = type;
        record.from = fullName;
        record.to = Gbk("所有人");
        return record;
    }
    // A control command as the server relays it (fields in UTF-8).
    static CMsg Command(char command, const std::string& from, const std::string& to = "",
                        const std::string& clr = "0,136,255") {
        CMsg record;
        record.SetCommandHeader(MakeFullName(7, 1, "boss", ""), 0, command);
        record.from = Gbk(from);
        record.to = Gbk(to);
        record.clr = clr;
        return record;
    }
    // Lines of a user list: name, image, level.
    void LoadUsers(const std::vector<std::tuple<std::string, int, int>>& users) {
        CMsg record;
        record.type = "-4";
        for (const auto& [name, image, level] : users)
            record.userList.push_back(Gbk(name) + "\t" + std::to_string(image) + "\t" +
                                      std::to_string(level));
        room.RecordReceived(record);
    }
    std::string Shown() { return Utf8(room.display().PlainText()); }
    // The parts of the display that came from outside (UTF-8): a window shows them as received,
    // in any interface language.
    std::vector<std::string> ShownAsReceived() {
        std::vector<std::string> parts;
        for (const ChatSegment& segment : room.display().Segments())
            if (!segment.local)
                parts.push_back(Utf8(segment.text));
        return parts;
    }

    SessionState state;
    RecordingLink link{state};
    ScriptedPrompt prompt;
    RecordingHooks hooks;
    ManualClock clock;
    // What the room deletes later (a transfer and its timers) goes before the clock it uses, not
    // in a later test.
    struct DeferredDeletes {
        ~DeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    } deferredDeletes;
    Room room{state, link, prompt, hooks, clock};
};

} // namespace kestrel::test
