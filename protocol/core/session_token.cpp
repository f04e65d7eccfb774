/*
 * Writes and recognises the token record: the six marker bytes, then the 16 token bytes, 22 bytes
 * in all.
 */
#include "protocol/core/session_token.h"

#include <algorithm>

namespace kestrel {

std::string EncodeSessionToken(const SessionToken& token) {
    std::string record(kSessionTokenMarker);
    record.append(reinterpret_cast<const char*>(token.data()), token.size());
    return record;
}

TokenRead ReadSessionToken(std::string_view data, SessionToken* token) {
    // Only the bytes received so far are compared with the marker, so empty data or a partial
    // marker gives NeedMore rather than NotAToken.
    const std::size_t marker = std::min(data.size(), kSessionTokenMarker.size());
    if (data.substr(0, marker) != kSessionTokenMarker.substr(0, marker))
        return TokenRead::NotAToken;
    if (data.size() < kSessionTokenRecordBytes)
        return TokenRead::NeedMore;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(kSessionTokenMarker.size()),
                kSessionTokenBytes, token->begin());
    return TokenRead::Token;
}

} // namespace kestrel
