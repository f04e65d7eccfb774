/*
 * Reads a BMP picture's width and height through the BMP file check, giving nothing when that
 * check fails.
 */
#include "platform/picture_size.h"

#include "protocol/files/bmp_header.h"

namespace kestrel {

std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file) {
    const files::BmpCheck check = files::ReadBmpFile(file);
    if (!check.ok())
        return std::nullopt;
    return PictureSize{check.info->width, check.info->height};
}

} // namespace kestrel
