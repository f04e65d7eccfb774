// The desktop's prompts: message boxes, Yes/No questions, the one-line input dialog and the
// room-settings dialog, all modal over the program's active window. Every text is shown as plain
// text, since warnings and reasons come from other users.
#pragma once

#include "platform/prompt_port.h"

namespace kestrel {

class WidgetPrompts : public PromptPort {
public:
    void Message(const std::string& text) override;
    bool Question(const std::string& text) override;
    std::optional<std::string> InputText(const std::string& caption,
                                         const Check<std::string>& check) override;
    std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) override;
};

} // namespace kestrel
