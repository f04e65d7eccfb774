// The data root, the client's "program folder": created on first start and seeded
// from the defaults installed with the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel {

// <program folder>/../share/kestrel/defaults: the same relative place in the build tree (bin/
// beside share/) and under an installed prefix.
std::filesystem::path InstalledDefaultsDir();

struct SeedResult {
    std::string error; // UTF-8, empty on success
    bool ok() const { return error.empty(); }
};

// Creates `root` if needed, copies every file of `defaults` that `root` does not hold yet
// (never overwriting a user's file), and creates the empty room picture folders images/00 to
// images/09 and images/tempfiles.
SeedResult SeedDataRoot(const std::filesystem::path& root, const std::filesystem::path& defaults);

std::filesystem::path InfIniPath(const std::filesystem::path& root);
// The certificates trusted on first use, a line per server.
std::filesystem::path KnownServersPath(const std::filesystem::path& root);
std::filesystem::path HelpPagePath(const std::filesystem::path& root);
// images/face/<code>.bmp; the code is a two-character text from inf.ini.
std::filesystem::path SkinPicturePath(const std::filesystem::path& root, std::string_view code);
// images/NN/ with the room index as two digits (07, 12): a room's whiteboard pictures.
std::filesystem::path RoomPictureFolder(const std::filesystem::path& root, int room);
// images/tempfiles/: downloaded archives, screenshots.
std::filesystem::path TempFilesFolder(const std::filesystem::path& root);
// received/: the documents others shared, each kept under a name of its own.
std::filesystem::path ReceivedFilesFolder(const std::filesystem::path& root);
// images/zhongguoxiangqi/: the chess pieces, picture N being piece code N.
std::filesystem::path ChessPictureFolder(const std::filesystem::path& root);
// images/face/zhongguoxiangqi.bmp: the chess board drawn under the pieces.
std::filesystem::path ChessBoardPicturePath(const std::filesystem::path& root);

} // namespace kestrel
