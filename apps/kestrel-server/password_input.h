// The password of add-user NAME -: typed at a terminal without echo, or the first line of a pipe,
// so that it stays out of the process list and off the screen.
#pragma once

#include <optional>
#include <string>

namespace kestrel::server {

// Reads a password (UTF-8, without the line's end) from standard input. At a terminal, `prompt`
// goes to stderr and the typing is not echoed; the terminal's settings come back afterwards,
// also after Ctrl+C. From a pipe or file, the first line is read and nothing is prompted.
// Nothing when the input ends before a line.
std::optional<std::string> ReadPassword(const std::string& prompt);

// Whether standard input is a terminal someone types at.
bool InputIsTerminal();

} // namespace kestrel::server
