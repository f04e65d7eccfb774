/*
 * Builds an uncompressed 24-bit BMP in memory, header and pixel rows together, then writes it in
 * one go to a newly created file. Small helpers append numbers in little-endian byte order. Any
 * file already at the path is removed first, and a failed write removes the partial file.
 */
#include "platform/files/bmp_writer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace kestrel::files {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitsPerPixel = 24;

void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

} // namespace

bool WriteBmp24(const QImage& picture, const std::filesystem::path& file) {
    // The removal comes before the picture is checked, so a false result never leaves an old file
    // at the path. The exclusive create below also needs the name to be free.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return false;

    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const auto width = static_cast<std::uint32_t>(rgb.width());
    const auto height = static_cast<std::uint32_t>(rgb.height());
    // Each row is rounded up to whole 32-bit words. A width of 5 gives 15 pixel bytes and (120 +
    // 31) / 32 * 4 = 16 bytes, so one byte of padding.
    const std::uint32_t rowSize = (kBitsPerPixel * width + 31) / 32 * 4;
    const std::uint32_t pixelBytes = rowSize * height;
    const std::uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;

    std::string bytes;
    bytes.reserve(pixelOffset + pixelBytes);
    bytes += "BM";
    Put32(bytes, pixelOffset + pixelBytes); // file size
    Put32(bytes, 0);                        // two reserved words
    Put32(bytes, pixelOffset);
    Put32(bytes, kInfoHeaderSize);
    Put32(bytes, width);
    Put32(bytes, height); // positive: the bottom row comes first
    Put16(bytes, 1);      // planes
    Put16(bytes, kBitsPerPixel);
    for (int field = 0; field < 6; ++field) // compression, image size, resolutions, colours: 0
        Put32(bytes, 0);

    // Rows go bottom-up to match the positive height. Each RGB888 pixel is written in BMP's blue,
    // green, red order.
    for (int y = rgb.height() - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            bytes.push_back(static_cast<char>(line[3 * x + 2]));
            bytes.push_back(static_cast<char>(line[3 * x + 1]));
            bytes.push_back(static_cast<char>(line[3 * x]));
        }
        bytes.append(rowSize - 3 * width, '\0');
    }

    // "x": never through a link left at that name.
    std::FILE* out = std::fopen(file.c_str(), "wbx");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::filesystem::remove(file, ignored);
        return false;
    }
    return true;
}

} // namespace kestrel::files
