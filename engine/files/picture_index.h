// The room's picture index, pic.ini in the room's picture folder: in section "picname", for
// every received file the server's name for it, a comma and its size, keyed "pic<N>" for
// picture N and by the token for a document. It tells which of the room's pictures the server
// has replaced since we last fetched them.
#pragma once

#include "protocol/files/file_names.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrel::files {

class PictureIndex {
public:
    explicit PictureIndex(std::filesystem::path file) : file_(std::move(file)) {}

    // Records a received file, adding the file, the section or the key when missing. False
    // when the index cannot be written.
    bool Record(const Announcement& received) const;

    // The entries of the server's picture list (tab-separated "name,size", picture 1 first)
    // whose name differs from the one recorded for that picture. Entries that do not name
    // their own picture number, or are malformed, are left out.
    std::vector<Announcement> Outdated(std::string_view pictureList) const;

private:
    std::filesystem::path file_;
};

} // namespace kestrel::files
