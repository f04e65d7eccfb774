/*
 * Validates the file tokens, names and archive sizes peers send, and turns an accepted token into
 * fixed local file names. ParseToken is the common gate: ParseAnnouncement checks the name's
 * prefix and then its token through it, and PictureNumberOfFile reads local picture file names
 * through it. The name builders format only a FileToken's document token or picture number.
 */
#include "protocol/files/file_names.h"

#include <algorithm>

namespace kestrel::files {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

// Control bytes and commas would break the lists and index lines names are kept in.
bool IsSafePrefix(std::string_view prefix) {
    return std::none_of(prefix.begin(), prefix.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == ',';
    });
}

} // namespace

bool IsDocumentToken(std::string_view token) {
    return std::find(kDocumentTokens.begin(), kDocumentTokens.end(), token) !=
           kDocumentTokens.end();
}

std::optional<FileToken> ParseToken(std::string_view token) {
    if (IsDocumentToken(token))
        return FileToken{std::string(token), 0};
    // At most two digits keeps the number below 100, so the loop cannot overflow; "007" fails
    // here.
    if (token.empty() || token.size() > 2 || !AllDigits(token))
        return std::nullopt;
    int number = 0;
    for (char c : token)
        number = number * 10 + (c - '0');
    // Zero stands for the last picture: "0" and "00" both become 20.
    if (number == 0)
        number = kRoomPictureCount;
    if (number > kRoomPictureCount)
        return std::nullopt;
    return FileToken{{}, number};
}

std::optional<std::uint64_t> ParseArchiveSize(std::string_view size) {
    // Seven digits cover 4 MiB; longer texts are out of range however they read.
    if (size.empty() || size.size() > 7 || !AllDigits(size))
        return std::nullopt;
    std::uint64_t bytes = 0;
    for (char c : size)
        bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
    // Seven digits give at most 9999999, so no overflow; any all-zero text such as "0000" is
    // refused here.
    if (bytes < 1 || bytes > kMaxArchiveSize)
        return std::nullopt;
    return bytes;
}

std::optional<Announcement> ParseAnnouncement(std::string_view name, std::string_view size) {
    // The name must be longer than the prefix so a token remains: 12 prefix characters plus "07"
    // gives picture 7.
    if (name.size() <= kAnnouncedPrefixLength ||
        !IsSafePrefix(name.substr(0, kAnnouncedPrefixLength)))
        return std::nullopt;
    const std::optional<FileToken> token = ParseToken(name.substr(kAnnouncedPrefixLength));
    if (!token)
        return std::nullopt;
    const std::optional<std::uint64_t> bytes = ParseArchiveSize(size);
    if (!bytes)
        return std::nullopt;
    return Announcement{std::string(name), *token, *bytes};
}

std::string ArchiveFileName(const FileToken& token) {
    // Pictures use the parsed number, so an announced "07" lands as "7.zip".
    return (token.isPicture() ? std::to_string(token.picture) : token.document) + ".zip";
}

std::string ExtractedFileName(const FileToken& token) {
    return token.isPicture() ? std::to_string(token.picture) + ".bmp"
                             : token.document + "." + token.document;
}

std::string PictureIndexKey(const FileToken& token) {
    return token.isPicture() ? "pic" + std::to_string(token.picture) : token.document;
}

std::optional<int> PictureNumberOfFile(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view fileName =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view kExtension = ".bmp";
    // The extension is matched case-sensitively, so "7.BMP" names no picture.
    if (!fileName.ends_with(kExtension))
        return std::nullopt;
    const std::optional<FileToken> token =
        ParseToken(fileName.substr(0, fileName.size() - kExtension.size()));
    // Document tokens parse too ("bmp.bmp"), but only picture numbers are accepted here.
    if (!token || !token->isPicture())
        return std::nullopt;
    return token->picture;
}

} // namespace kestrel::files
