// The desktop's prompts: message boxes, Yes/No questions, the one-line input dialog and the
// room-settings dialog, all modal over the window that is active at the moment. Every text is
// shown as plain text, since warnings and reasons come from other users.
#pragma once

#include "platform/prompt_port.h"

#include <QPointer>
#include <QWidget>

namespace kestrel {

class WidgetPrompts : public PromptPort {
public:
    // Boxes open over `owner` while no other window of the program is active.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void Message(const std::string& text) override;
    bool Question(const std::string& text) override;
    std::optional<std::string> InputText(const std::string& caption,
                                         const Check<std::string>& check) override;
    std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) override;

private:
    QWidget* Parent() const;

    QPointer<QWidget> owner_;
};

} // namespace kestrel
