/*
 * Builds the time-stamped names used in the temporary and received folders, and clears the
 * temporary folder. Both names start with one strftime stamp.
 */
#include "platform/files/temp_files.h"

#include <system_error>

namespace kestrel::files {

namespace fs = std::filesystem;

namespace {
std::string Stamp(const std::tm& localTime) {
    char text[32];
    // The 32-byte buffer holds the 20-character stamp. strftime returns 0 when the text does not
    // fit, which gives an empty stamp.
    const std::size_t length = std::strftime(text, sizeof text, "Kestrel-%y%m%d%H%M%S", &localTime);
    return std::string(text, length);
}
} // namespace

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string OpenedCopyName(const std::tm& localTime, std::string_view token, int copy) {
    // The first copy has no number, so copy 1 gives "Kestrel-<stamp>.<token>" and copy 2 gives
    // "Kestrel-<stamp>-2.<token>".
    const std::string number = copy > 1 ? "-" + std::to_string(copy) : "";
    return Stamp(localTime) + number + "." + std::string(token);
}

std::string ScreenshotName(const std::tm& localTime) {
    return Stamp(localTime) + "jietu.bmp";
}

void CleanTempFolder(const fs::path& folder) {
    // With a trailing separator the folder's own link would be followed.
    const fs::path self = folder.has_filename() ? folder : folder.parent_path();
    std::error_code error;
    if (fs::symlink_status(self, error).type() != fs::file_type::directory)
        return;
    // An error from the iteration ends the loop quietly. A failure on one entry goes into its own
    // code, so the walk continues.
    for (auto it = fs::directory_iterator(self, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code entryError;
        const fs::file_type type = it->symlink_status(entryError).type();
        // remove() unlinks a link itself and never follows it.
        if (type == fs::file_type::regular || type == fs::file_type::symlink)
            fs::remove(it->path(), entryError);
    }
}

} // namespace kestrel::files
