// One-file zip archives, the form shared files travel in: deflated, exactly one entry. Reading
// trusts nothing in the archive: the entry's name is ignored (the caller chooses where it goes)
// and its size is counted while it inflates.
#pragma once

#include "protocol/files/file_names.h"

#include <filesystem>
#include <string>

namespace kestrel::files {

struct ArchiveResult {
    std::string error; // UTF-8, empty on success
    bool ok() const { return error.empty(); }
};

// Packs `source` as the one deflated entry of a new archive at `archive`, replacing any file
// there. The entry is named after the source's file name. On failure no archive is left.
ArchiveResult MakeArchive(const std::filesystem::path& source,
                          const std::filesystem::path& archive);

// Expands the one entry of `archive` into the file `destination`, replacing any file there.
// Refused: anything but exactly one entry, an entry that is not a regular file or whose name
// has a folder part, an entry that expands to more than kMaxSharedFileSize bytes, damaged or
// encrypted data. On any failure `destination` is deleted.
ArchiveResult ExtractArchive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination);

// Whether ExtractArchive would accept `archive`: the same checks, the entry inflated and counted
// but written nowhere.
ArchiveResult CheckArchive(const std::filesystem::path& archive);

// CheckArchive for a room picture: the entry must also be a BMP whose header agrees with the
// entry's expanded size (see ReadBmpHeader; its English reason is the error).
ArchiveResult CheckPictureArchive(const std::filesystem::path& archive);

} // namespace kestrel::files
