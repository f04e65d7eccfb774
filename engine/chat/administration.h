// What hosts and managers do to other users from the roster's menu: expel, warn, make host,
// make or unmake a room manager, change the room's settings. Each action checks its target,
// asks through the prompt port and sends one control command.
#pragma once

#include "platform/prompt_port.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct SessionState;
class SessionLink;
class Roster;

enum class AdminAction { Expel, Warn, MakeHost, RoomSettings, MakeManager, RemoveManager };

struct AdminMenuEntry {
    bool separator = false;
    AdminAction action = AdminAction::Expel; // meaningless for a separator
    std::string text;                        // GBK caption
};

// The administration menu for an own level: empty below 30; expel and warn from 30; make host
// and room settings from 80; the manager items at 100 only.
std::vector<AdminMenuEntry> AdminMenu(int level);
// Whether the menu for an own level offers `action`: the one rule of who may do what.
bool AdminActionOffered(int level, AdminAction action);

// Input dialog check: an error text for more than 50 bytes, else empty.
std::string CheckAdminInput(const std::string& text);
// Room-settings dialog check: an error text while a field is not acceptable, else empty.
std::string CheckRoomSettings(const RoomSettingsInput& input);

class Administration {
public:
    static constexpr std::size_t kMaxInputBytes = 50;

    Administration(SessionState& state, SessionLink& link, PromptPort& prompt,
                   const Roster& roster);

    // A right-click on a roster row (its text, with any suffix): the user the next action is
    // about. False, and nothing selected, while the own level is below 30.
    bool SelectUser(std::string_view rowText);
    const std::string& SelectedUser() const { return selected_; }
    // Runs a menu action on the selected user; refusals and cancels keep the selection.
    void Run(AdminAction action);

private:
    bool TargetAccepted(std::string_view target);
    void ExpelOrWarn(AdminAction action, const std::string& target);
    void SetLevel(AdminAction action, const std::string& target);
    void RoomSettings();

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompt_;
    const Roster& roster_;
    std::string selected_;
};

} // namespace kestrel
