// Prints the chat display's coloured segments on a terminal, one display line per output line:
// ANSI colours on a terminal, plain text otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrel::cli {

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
