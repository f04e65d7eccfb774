// Room pictures, chess pieces and the chess board are BMP files from peers. They are read as BMP
// only, and only once their header holds together: no format guessing hands them to another
// image decoder.
#pragma once

#include <QImage>
#include <filesystem>

namespace kestrel::files {

// The picture, or a null image when the file is missing or not a consistent BMP.
QImage ReadBmpPicture(const std::filesystem::path& file);

} // namespace kestrel::files
