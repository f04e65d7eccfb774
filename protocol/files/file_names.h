// Names of shared files as they travel: the tokens an upload announces, the names the server
// announces for downloads, and the only local file names those may ever map to. Client and
// server check names with the same rules, so nothing a peer sends becomes a path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::files {

// Documents are announced by their lower-case extension; only these are received and opened.
// "wri" is offered by the share dialog, so it is received as a document too.
inline constexpr std::array<std::string_view, 14> kDocumentTokens = {
    "txt", "doc",  "htm", "html", "bmp", "gif", "jpg",
    "dwg", "jpeg", "ppt", "xls",  "ico", "swf", "wri"};

// Room pictures are numbered 1 to 20.
inline constexpr int kRoomPictureCount = 20;

// The server puts this many characters before the token of every announced name.
inline constexpr std::size_t kAnnouncedPrefixLength = 12;

// A shared file, and the one entry of its archive once expanded, is at most this large.
inline constexpr std::uint64_t kMaxSharedFileSize = 3008508;
// Archives on the wire: at least one byte, at most 4 MiB.
inline constexpr std::uint64_t kMaxArchiveSize = 4 * 1024 * 1024;

// Exact comparison: "DOC" is not a document token.
bool IsDocumentToken(std::string_view token);

// An archive's size as announced: plain decimal digits, from 1 byte to kMaxArchiveSize.
std::optional<std::uint64_t> ParseArchiveSize(std::string_view size);

// What a token names: a document type, or a room picture.
struct FileToken {
    std::string document; // the document token, empty for a picture
    int picture = 0;      // 1 to 20 for a picture, 0 for a document
    bool isPicture() const { return picture != 0; }
};

// A document token, or a picture number of one or two digits: a leading "0" is dropped and 0
// means 20 ("07" is 7, "0" and "00" are 20). Anything else ("21", "007", "DOC", "../x")
// names nothing.
std::optional<FileToken> ParseToken(std::string_view token);

// A download announcement: the name the server gave (sent back as is to fetch the file) and
// the archive's size.
struct Announcement {
    std::string name;
    FileToken token;
    std::uint64_t size = 0;
};

// Accepts a name of the 12-character prefix plus a valid token, and a size in plain decimal
// digits from 1 byte to kMaxArchiveSize. The prefix may hold no control character and no
// comma, since names are kept in tab- and comma-separated lists and in pic.ini lines.
std::optional<Announcement> ParseAnnouncement(std::string_view name, std::string_view size);

// Where a download lands, as file names the caller puts in its folders:
// the archive in images/tempfiles ("doc.zip", "7.zip"),
std::string ArchiveFileName(const FileToken& token);
// the expanded file in the room's picture folder ("doc.doc", "7.bmp"),
std::string ExtractedFileName(const FileToken& token);
// and its key in section "picname" of the room's pic.ini ("doc", "pic7").
std::string PictureIndexKey(const FileToken& token);

// The picture number of a local picture file: its file-name part (after the last "/" or "\")
// must be a picture number followed by ".bmp" ("7.bmp" and "07.bmp" are 7, "0.bmp" is 20).
std::optional<int> PictureNumberOfFile(std::string_view path);

} // namespace kestrel::files
