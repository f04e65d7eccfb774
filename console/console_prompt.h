// Message boxes, questions and dialogs of the engine on a terminal: boxes print prefixed with
// "! ", questions take the --yes/--no answer or ask on the terminal, and the input dialogs take
// the text the current command supplied.
#pragma once

#include "platform/prompt_port.h"

#include <optional>
#include <ostream>

namespace kestrel::cli {

class ConsolePrompt : public PromptPort {
public:
    ConsolePrompt(std::ostream& out, std::optional<bool> answer) : out_(out), answer_(answer) {}

    void Message(MessageKind kind, const std::string& text) override;
    bool Question(const std::string& text) override;
    std::optional<std::string> InputText(const std::string& caption,
                                         const Check<std::string>& check) override;
    std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) override;

    // What the next input dialog receives (GBK); without it the dialog counts as cancelled.
    void SupplyText(std::string text) { text_ = std::move(text); }
    void SupplyRoomSettings(RoomSettingsInput input) { settings_ = std::move(input); }

private:
    template <class T> std::optional<T> Take(std::optional<T>& supplied, const Check<T>& check);

    std::ostream& out_;
    std::optional<bool> answer_;
    std::optional<std::string> text_;
    std::optional<RoomSettingsInput> settings_;
};

} // namespace kestrel::cli
