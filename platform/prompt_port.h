// Every message box, Yes/No question and input dialog the engine needs goes through this port,
// so the desktop client shows dialogs, the console client prints and asks, and tests script the
// answers. All texts are GBK.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrel {

// The fields of the room-settings dialog as typed.
struct RoomSettingsInput {
    std::string name;
    std::string password;
    std::string repeatedPassword;
    std::string limit; // the limit field's text; the engine validates it
};

// What a message box tells the user, which sets its icon: a warning for a refusal or a fault,
// information for news that needs nothing done.
enum class MessageKind { Information, Warning };

class PromptPort {
public:
    virtual ~PromptPort() = default;

    // A modal box with an OK button.
    virtual void Message(MessageKind kind, const std::string& text) = 0;
    void Inform(const std::string& text) { Message(MessageKind::Information, text); }
    void Warn(const std::string& text) { Message(MessageKind::Warning, text); }
    // A modal box with Yes and No buttons; true for Yes.
    virtual bool Question(const std::string& text) = 0;

    // Returns an error text to show while the dialog stays open, or empty to accept.
    template <class T> using Check = std::function<std::string(const T&)>;

    // A one-line input dialog with `caption`. `check` runs on OK; nullopt on Cancel.
    virtual std::optional<std::string> InputText(const std::string& caption,
                                                 const Check<std::string>& check) = 0;
    // The room-settings dialog. `check` runs on OK; nullopt on Cancel.
    virtual std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) = 0;
};

// Runs a dialog's check on OK: false, after showing the error, while the value is not acceptable.
template <class T>
bool PassesCheck(const PromptPort::Check<T>& check, const T& value, PromptPort& prompts) {
    if (!check)
        return true;
    const std::string error = check(value);
    if (error.empty())
        return true;
    prompts.Warn(error);
    return false;
}

} // namespace kestrel
