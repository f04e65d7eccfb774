// Saves pictures as uncompressed 24-bit BMP files, the form room pictures and screenshots are
// shared in: 54-byte header, no palette, rows bottom-up, each padded to four bytes.
#pragma once

#include <QImage>
#include <filesystem>

namespace kestrel::files {

// Replaces any file at `file`. False when the picture is empty or the file cannot be written;
// nothing is left at `file` then.
bool WriteBmp24(const QImage& picture, const std::filesystem::path& file);

} // namespace kestrel::files
