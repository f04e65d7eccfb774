// Opening a received document with the program the desktop associates with its type. Only the
// document tokens are opened, and only as a private, non-executable copy, so a file from the
// room can neither run nor be changed under the viewer by the next download.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::files {

// Hands a file to the desktop's handler for its type.
class DesktopOpenPort {
public:
    virtual ~DesktopOpenPort() = default;
    // False when no handler takes the file.
    virtual bool OpenFile(const std::filesystem::path& file) = 0;
};

// QDesktopServices::openUrl with a file URL: no shell and no command line is involved.
class SystemDesktopOpen final : public DesktopOpenPort {
public:
    bool OpenFile(const std::filesystem::path& file) override;
};

struct OpenedDocument {
    std::filesystem::path copy; // set once the copy exists
    std::string error;          // UTF-8, empty on success
    bool ok() const { return error.empty(); }
};

// Copies `extracted` to a new file `tempFolder`/OpenedCopyName(localTime, token, N) with mode
// 0600, N the first number whose name is free (an existing file or link of that name is left
// alone: the desktop may still show it), and asks `desktop` to open the copy. Refuses a token that
// is not a document token and anything at `extracted` but a regular file.
OpenedDocument OpenReceivedDocument(const std::filesystem::path& extracted, std::string_view token,
                                    const std::filesystem::path& tempFolder,
                                    const std::tm& localTime, DesktopOpenPort& desktop);

} // namespace kestrel::files
