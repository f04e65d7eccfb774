// The session token of a login over TLS. The server hands it out on the account channel right
// before the successful login reply; every further TLS connection of that login opens with it,
// so the server knows whose connection it is without looking at addresses. Only Kestrel peers
// on TLS ports ever see it: legacy peers on plain ports never do.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::size_t kSessionTokenBytes = 16;
using SessionToken = std::array<unsigned char, kSessionTokenBytes>;

// The record's first bytes read as a string that announces its wide form twice, which no
// account record can start with: a client tells the token from a reply by them.
inline constexpr std::string_view kSessionTokenMarker{"\xFF\xFE\xFF\xFF\xFE\xFF", 6};
inline constexpr std::size_t kSessionTokenRecordBytes =
    kSessionTokenMarker.size() + kSessionTokenBytes;

// The marker, then the token's bytes.
std::string EncodeSessionToken(const SessionToken& token);

enum class TokenRead {
    NeedMore,  // the bytes so far agree with a token record but are fewer than one
    Token,     // a whole token record; `token` holds it
    NotAToken, // the bytes differ from the marker
};
// Reads a token record at the start of `data`.
TokenRead ReadSessionToken(std::string_view data, SessionToken* token);

} // namespace kestrel
