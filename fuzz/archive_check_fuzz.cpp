#include "protocol/files/bmp_header.h"
#include "protocol/files/zip_archive.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>

// A received archive is checked and expanded as a download is: the check and the expansion
// must agree, an accepted entry stays within the size bound, and a refused one leaves nothing
// behind; the picture check accepts exactly the archives whose expanded file is a sound BMP.
// The folder holds nothing else afterwards.
namespace {

namespace files = kestrel::files;

void Expect(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kestrel::fuzz::TempFolder folder;
    const std::filesystem::path archive = folder.path() / "7.zip";
    const std::filesystem::path expanded = folder.path() / "7.bmp";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        Expect(out.good());
    }
    const bool checked = files::CheckArchive(archive).ok();
    const bool picture = files::CheckPictureArchive(archive).ok();
    const bool extracted = files::ExtractArchive(archive, expanded).ok();
    Expect(checked == extracted);
    std::error_code error;
    if (extracted) {
        Expect(std::filesystem::file_size(expanded, error) <= files::kMaxSharedFileSize);
        Expect(picture == files::ReadBmpFile(expanded).ok());
    } else {
        Expect(!picture && !std::filesystem::exists(expanded, error));
    }
    std::filesystem::remove(expanded, error);
    std::filesystem::remove(archive, error);
    Expect(std::filesystem::is_empty(folder.path(), error));
    return 0;
}
