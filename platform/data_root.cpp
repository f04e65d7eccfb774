/*
 * Prepares the user's data folder and names the files and folders inside it. SeedDataRoot makes
 * the picture folders and copies each installed default file the folder lacks, so it can run on
 * every start without overwriting the user's files. The path helpers only join names under the
 * root and do not touch the disk.
 */
#include "platform/data_root.h"

#include <QCoreApplication>
#include <system_error>

namespace kestrel {

namespace fs = std::filesystem;

namespace {
std::string Describe(const fs::path& path, const std::error_code& error) {
    return path.string() + ": " + error.message();
}
} // namespace

fs::path InstalledDefaultsDir() {
    const fs::path program = QCoreApplication::applicationDirPath().toStdString();
    return (program / ".." / "share" / "kestrel" / "defaults").lexically_normal();
}

// Stops at the first failure and returns its message; a default SeedResult means every step
// succeeded. Files already present under root, even as dangling symbolic links, are left as they
// are.
SeedResult SeedDataRoot(const fs::path& root, const fs::path& defaults) {
    SeedResult result;
    std::error_code error;
    for (const char* folder :
         {"images/00", "images/01", "images/02", "images/03", "images/04", "images/05", "images/06",
          "images/07", "images/08", "images/09", "images/tempfiles"}) {
        if (fs::create_directories(root / folder, error); error)
            return {"无法建立数据文件夹: " + Describe(root / folder, error)};
    }
    if (!fs::is_directory(defaults, error))
        return {"找不到默认数据: " + defaults.string()};

    // Errors from constructing or advancing the iterator land in `error`, which ends the loop and
    // is reported after it. Errors inside the body return at once.
    for (auto it = fs::recursive_directory_iterator(defaults, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = root / fs::relative(it->path(), defaults);
        if (it->is_directory()) {
            if (fs::create_directories(target, error); error)
                return {"无法建立数据文件夹: " + Describe(target, error)};
            continue;
        }
        if (fs::exists(fs::symlink_status(target)))
            continue;
        fs::copy_file(it->path(), target, fs::copy_options::skip_existing, error);
        // Installed defaults may be read-only; the user's copies must be writable.
        if (!error)
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, error);
        if (error)
            return {"无法复制默认数据: " + Describe(target, error)};
    }
    if (error)
        return {"无法读取默认数据: " + Describe(defaults, error)};
    return result;
}

fs::path InfIniPath(const fs::path& root) {
    return root / "inf.ini";
}

fs::path KnownServersPath(const fs::path& root) {
    return root / "known_servers";
}

fs::path HelpPagePath(const fs::path& root) {
    return root / "help" / "index.html";
}

fs::path SkinPicturePath(const fs::path& root, std::string_view code) {
    return root / "images" / "face" / (std::string(code) + ".bmp");
}

// Pads one-digit numbers to two digits: room 7 gives images/07/ and room 12 gives images/12/. The
// empty last part leaves a trailing separator, so a file name can be appended as text.
fs::path RoomPictureFolder(const fs::path& root, int room) {
    std::string number = std::to_string(room);
    if (number.size() < 2)
        number.insert(0, "0");
    return root / "images" / number / "";
}

fs::path TempFilesFolder(const fs::path& root) {
    return root / "images" / "tempfiles" / "";
}

fs::path ReceivedFilesFolder(const fs::path& root) {
    return root / "received" / "";
}

fs::path ChessPictureFolder(const fs::path& root) {
    return root / "images" / "zhongguoxiangqi" / "";
}

fs::path ChessBoardPicturePath(const fs::path& root) {
    return root / "images" / "face" / "zhongguoxiangqi.bmp";
}

} // namespace kestrel
