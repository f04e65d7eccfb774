// Byte vectors written out by hand in tests: hex pairs with optional blanks, and "..." text.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel::test {

// "1E 2A" -> "\x1E\x2A"
inline std::string Hex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit in test vector");
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in test vector");
    return out;
}

// A one-byte length prefix followed by the text.
inline std::string Short(std::string_view text) {
    if (text.size() > 254)
        throw std::invalid_argument("Short() is for strings under 255 bytes");
    return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

} // namespace kestrel::test
