#include "apps/kestrel-server/password_input.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace kestrel::server {

namespace {

// The terminal's settings while echo is off, for the interrupt handler to put back.
termios savedTerminal;

void RestoreAndReraise(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // A line written on Windows ends in "\r\n".
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

} // namespace

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> ReadPassword(const std::string& prompt) {
    if (!InputIsTerminal() || tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return ReadLine();
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    using Handler = void (*)(int);
    const Handler interrupt = std::signal(SIGINT, RestoreAndReraise);
    const Handler terminate = std::signal(SIGTERM, RestoreAndReraise);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Echo is off before the prompt shows, so nothing typed after it is echoed.
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::optional<std::string> line = ReadLine();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, terminate);
    return line;
}

} // namespace kestrel::server
