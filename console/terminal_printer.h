// Prints the chat display's coloured segments on a terminal, one display line per output line:
// ANSI colours on a terminal, plain text otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrel::cli {

// GBK text from the room as UTF-8 for the terminal, every control character but the tab shown
// as '?': a peer's text never moves the cursor, rings, or sends escape
// sequences to the terminal. Everything the console prints of others goes through here.
std::string TerminalText(std::string_view gbk);

class TerminalPrinter {
public:
    TerminalPrinter(std::ostream& out, bool colour) : out_(out), colour_(colour) {}

    // GBK text; every "\r\n" ends a line, which is printed at once.
    void Add(std::string_view text, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Prints a line still waiting for its end.
    void Flush();

private:
    void AddPiece(std::string_view text, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    std::ostream& out_;
    bool colour_;
    std::string pending_;
};

} // namespace kestrel::cli
