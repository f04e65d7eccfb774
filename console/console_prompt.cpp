#include "console/console_prompt.h"

#include "console/terminal_printer.h"

#include <fstream>

namespace kestrel::cli {

void ConsolePrompt::Message(MessageKind /*kind*/, const std::string& text) {
    out_ << "! " << TerminalText(text) << std::endl;
}

bool ConsolePrompt::Question(const std::string& text) {
    const std::string question = "? " + TerminalText(text);
    if (answer_) {
        out_ << question << (*answer_ ? " [yes]" : " [no]") << std::endl;
        return *answer_;
    }
    // Standard input carries the commands, so the question goes to the terminal itself.
    std::fstream tty("/dev/tty", std::ios::in | std::ios::out);
    if (!tty) {
        out_ << question << " [no: no terminal to ask; use --yes]" << std::endl;
        return false;
    }
    tty << question << " [y/N] " << std::flush;
    std::string reply;
    std::getline(tty, reply);
    return reply == "y" || reply == "Y" || reply == "yes";
}

template <class T>
std::optional<T> ConsolePrompt::Take(std::optional<T>& supplied, const Check<T>& check) {
    std::optional<T> value = std::move(supplied);
    supplied.reset();
    if (!value)
        return std::nullopt;
    // A dialog would stay open on an error; a command line has no second try.
    if (!PassesCheck(check, *value, *this))
        return std::nullopt;
    return value;
}

std::optional<std::string> ConsolePrompt::InputText(const std::string& /*caption*/,
                                                    const Check<std::string>& check) {
    return Take(text_, check);
}

std::optional<RoomSettingsInput>
ConsolePrompt::InputRoomSettings(const Check<RoomSettingsInput>& check) {
    return Take(settings_, check);
}

} // namespace kestrel::cli
