// The desktop's prompts: message boxes, Yes/No questions, the one-line input dialog and the
// room-settings dialog, all modal over the program's active window. Every text is shown as plain
// text, since warnings and reasons come from other users.
#pragma once

#include "platform/prompt_port.h"

#include <QString>

class QWidget;

namespace kestrel {

// A styled modal box over `parent` with the program's name as caption, the icon of `kind` and
// `text` as plain text. Every message box of the program goes through here.
void ShowMessage(QWidget* parent, MessageKind kind, const QString& text);
// The same as a Yes/No question; true for Yes.
bool AskQuestion(QWidget* parent, const QString& text);

// While one lives, the prompts open over `window` rather than the active window: a dialog that
// hands the engine a task names itself, since just after a file dialog closed the active window
// may be any of the program's windows.
class PromptsOver {
public:
    explicit PromptsOver(QWidget* window);
    ~PromptsOver();
    PromptsOver(const PromptsOver&) = delete;
    PromptsOver& operator=(const PromptsOver&) = delete;

private:
    QWidget* previous_;
};

class WidgetPrompts : public PromptPort {
public:
    void Message(MessageKind kind, const std::string& text) override;
    bool Question(const std::string& text) override;
    std::optional<std::string> InputText(const std::string& caption,
                                         const Check<std::string>& check) override;
    std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) override;
};

} // namespace kestrel
