// GBK is the byte form of every wire string and every name the engine holds; the user
// interface speaks UTF-8/UTF-16. Conversion happens only at those edges. Conversions never
// fail outright: while the system's converter cannot be had, ASCII passes and every other
// character becomes the replacement below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::gbk {

// UTF-8 to GBK; characters GBK lacks (and malformed UTF-8) become "?".
std::string FromUtf8(std::string_view utf8);

// UTF-16LE code units to GBK; characters GBK lacks (and lone surrogates) become "?".
std::string FromUtf16Le(const char* data, std::size_t codeUnits);

// GBK to UTF-8; bytes that are not valid GBK become U+FFFD, never dropped.
std::string ToUtf8(std::string_view gbk);

// Length of the longest prefix of at most maxBytes that does not end inside a
// two-byte character.
std::size_t PrefixLength(std::string_view gbk, std::size_t maxBytes);

// Number of characters: a two-byte character counts once, every other byte once.
std::size_t CharacterCount(std::string_view gbk);

// Length in bytes of the first `characters` characters (all of the text if it has fewer).
std::size_t CharactersPrefixLength(std::string_view gbk, std::size_t characters);

} // namespace kestrel::gbk

namespace kestrel {
// Shorthand for the fixed texts of the program, written in UTF-8 in the source.
inline std::string Gbk(std::string_view utf8) {
    return gbk::FromUtf8(utf8);
}
} // namespace kestrel
