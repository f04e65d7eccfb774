// The own size of a whiteboard picture (a BMP file), read from its header without decoding the
// pixels.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrel {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// Nothing when the file is missing or not a consistent BMP (see files::ReadBmpHeader).
std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file);

} // namespace kestrel
