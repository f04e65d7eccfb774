#include "console/terminal_printer.h"

#include "protocol/core/gbk.h"

namespace kestrel::cli {

std::string TerminalText(std::string_view gbk) {
    const std::string utf8 = gbk::ToUtf8(gbk);
    std::string shown;
    shown.reserve(utf8.size());
    // GBK has no C1 controls (U+0080-U+009F): its bytes from 0x80 up only start two-byte
    // characters, so only the single-byte controls need replacing.
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        shown += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
    }
    return shown;
}

void TerminalPrinter::AddPiece(std::string_view text, std::uint8_t red, std::uint8_t green,
                               std::uint8_t blue) {
    if (text.empty())
        return;
    // Black system text keeps the terminal's own foreground, so it stays readable on dark ones.
    const bool plain = !colour_ || (red == 0 && green == 0 && blue == 0);
    if (!plain) {
        pending_ += "\x1b[38;2;" + std::to_string(red) + ";" + std::to_string(green) + ";" +
                    std::to_string(blue) + "m";
    }
    pending_ += TerminalText(text);
    if (!plain)
        pending_ += "\x1b[0m";
}

void TerminalPrinter::Add(std::string_view text, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) {
    for (;;) {
        const std::size_t end = text.find("\r\n");
        AddPiece(text.substr(0, end), red, green, blue);
        if (end == std::string_view::npos)
            return;
        // Each line goes out at once, also into a pipe, so scripts see the room as it happens.
        out_ << pending_ << '\n' << std::flush;
        pending_.clear();
        text.remove_prefix(end + 2);
    }
}

void TerminalPrinter::Flush() {
    if (pending_.empty())
        return;
    out_ << pending_ << '\n' << std::flush;
    pending_.clear();
}

} // namespace kestrel::cli
