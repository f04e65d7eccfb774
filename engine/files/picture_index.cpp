/*
 * Reads and writes the room's picture index through ConfigFile, opening the file afresh on each
 * call. Record stores "name,size" under the token's key, and Outdated walks the server's list
 * against what was stored.
 */
#include "engine/files/picture_index.h"

#include "protocol/core/config_file.h"

#include <string>

namespace kestrel::files {

namespace {

constexpr std::string_view kSection = "picname";

// An index that cannot be read counts as empty: every picture is then fetched again.
ConfigFile OpenIndex(const std::filesystem::path& file) {
    ConfigFile index;
    // An unreadable file becomes an empty index loaded under the same path, so Record can still
    // save to it.
    if (!index.Open(file.string()))
        index.Load("", file.string());
    return index;
}

// Stored values are "name,size": cutting at the last comma keeps a name that holds commas itself,
// e.g. "a,b.zip,120" gives "a,b.zip".
std::string_view BeforeLastComma(std::string_view text) {
    const std::size_t comma = text.rfind(',');
    return comma == std::string_view::npos ? text : text.substr(0, comma);
}

} // namespace

bool PictureIndex::Record(const Announcement& received) const {
    ConfigFile index = OpenIndex(file_);
    const std::string value = received.name + "," + std::to_string(received.size);
    index.SetValue(kSection, PictureIndexKey(received.token), value, false);
    return index.Save();
}

std::vector<Announcement> PictureIndex::Outdated(std::string_view pictureList) const {
    const ConfigFile index = OpenIndex(file_);
    std::vector<Announcement> outdated;
    // Position N of the list belongs to picture N; the loop ends early once the list runs out.
    for (int number = 1; number <= kRoomPictureCount && !pictureList.empty(); ++number) {
        const std::size_t tab = pictureList.find('\t');
        const std::string_view entry = pictureList.substr(0, tab);
        pictureList =
            tab == std::string_view::npos ? std::string_view() : pictureList.substr(tab + 1);
        // An empty or one-character slot is skipped but still uses up its picture number.
        if (entry.size() <= 1)
            continue;
        const std::size_t comma = entry.find(',');
        if (comma == std::string_view::npos)
            continue;
        const std::optional<Announcement> announced =
            ParseAnnouncement(entry.substr(0, comma), entry.substr(comma + 1));
        if (!announced || announced->token.picture != number)
            continue;
        std::string stored;
        index.GetValue(kSection, PictureIndexKey(announced->token), stored);
        // A stored value under 3 characters cannot hold a name, a comma and a size; e.g. stored
        // "p.zip,9" against announced "q.zip" also counts as outdated.
        if (stored.size() < 3 || BeforeLastComma(stored) != announced->name)
            outdated.push_back(*announced);
    }
    return outdated;
}

} // namespace kestrel::files
