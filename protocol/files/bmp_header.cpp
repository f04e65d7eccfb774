/*
 * Validates a BMP's file and info headers from a prefix of the file plus its total size, and
 * returns either a filled BmpInfo or the first problem found with an English reason. ReadBmpHeader
 * checks in a fixed order: signature, enough bytes for the info-header size field, enough for that
 * whole info header, then planes, bit depth, compression, dimensions, palette, the stated file
 * size, the pixel offset and whether the rows fit. Each field read happens only after a byte-count
 * check has put its offset inside `head`. The other two entry points only supply head and size,
 * from a buffer or from the first kBmpHeaderBytes on disk.
 */
#include "protocol/files/bmp_header.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kestrel::files {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
// A 40-byte info header with BI_BITFIELDS is followed by the red, green and blue masks.
constexpr std::uint64_t kSeparateMasksSize = 12;

// Little-endian read of four bytes; the caller must already know that offset + 3 lies inside the
// span.
std::uint32_t U32(std::span<const unsigned char> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

std::uint16_t U16(std::span<const unsigned char> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Reinterprets the bytes as a signed 32-bit value widened to 64 bits, so negating the smallest
// height later cannot overflow and simply fails the range check.
std::int64_t I32(std::span<const unsigned char> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(U32(bytes, offset));
}

BmpCheck Refuse(BmpProblem problem, std::string why) {
    return {std::nullopt, problem, std::move(why)};
}

// Whether the first `needed` bytes are there: the file may be too short, or only a shorter head
// of a longer file may have been given.
std::optional<BmpCheck> MissingBytes(std::span<const unsigned char> head, std::uint64_t fileSize,
                                     std::uint64_t needed) {
    // Truncated is chosen before HeaderMissing: with 18 bytes needed, a 10-byte file is Truncated,
    // while a 1000-byte file given only 10 head bytes is HeaderMissing.
    if (fileSize < needed)
        return Refuse(BmpProblem::Truncated, "the file ends inside the BMP headers (" +
                                                 std::to_string(fileSize) + " of " +
                                                 std::to_string(needed) + " bytes)");
    if (head.size() < needed)
        return Refuse(BmpProblem::HeaderMissing, "only " + std::to_string(head.size()) +
                                                     " header bytes were given, " +
                                                     std::to_string(needed) + " are needed");
    return std::nullopt;
}

} // namespace

BmpCheck ReadBmpHeader(std::span<const unsigned char> head, std::uint64_t fileSize) {
    // Bytes past the stated file size are dropped: a 200-byte head with fileSize 50 is read as 50
    // bytes.
    head = head.first(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), fileSize)));
    // A head of under two bytes from a file of two or more is not judged here; it reaches
    // MissingBytes and becomes HeaderMissing.
    if (fileSize < 2 || (head.size() >= 2 && (head[0] != 'B' || head[1] != 'M')))
        return Refuse(BmpProblem::NotBmp, "not a BMP file");
    // 18 bytes: the 14-byte file header plus the info header's size field, which says how much
    // more must be read.
    if (auto missing = MissingBytes(head, fileSize, kFileHeaderSize + 4))
        return *missing;

    BmpInfo info;
    info.infoHeaderSize = U32(head, 14);
    if (info.infoHeaderSize != 40 && info.infoHeaderSize != 108 && info.infoHeaderSize != 124)
        return Refuse(BmpProblem::InfoHeaderSize, "info header of " +
                                                      std::to_string(info.infoHeaderSize) +
                                                      " bytes (40, 108 or 124 expected)");
    // The whole info header must now be present, e.g. 54 bytes for a 40-byte one, 138 for a
    // 124-byte one; every field read below lies within these bytes.
    if (auto missing = MissingBytes(head, fileSize, kFileHeaderSize + info.infoHeaderSize))
        return *missing;

    const std::uint16_t planes = U16(head, 26);
    if (planes != 1)
        return Refuse(BmpProblem::Planes, std::to_string(planes) + " colour planes (1 expected)");
    const std::uint16_t bits = U16(head, 28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Refuse(BmpProblem::BitsPerPixel, std::to_string(bits) +
                                                    " bits per pixel (1, 4, 8, 16, 24 or 32 "
                                                    "expected)");
    info.bitsPerPixel = bits;
    const std::uint32_t compression = U32(head, 30);
    info.bitfields = compression == kBiBitfields;
    // Bit fields are allowed only with 16 or 32 bits; compression 3 with 24 bits, or any other
    // non-zero value, is refused.
    if (compression != kBiRgb && !(info.bitfields && (bits == 16 || bits == 32)))
        return Refuse(BmpProblem::Compression,
                      "compression " + std::to_string(compression) + " with " +
                          std::to_string(bits) +
                          " bits per pixel (uncompressed, or bit fields with 16 or 32 bits, "
                          "expected)");

    const std::int64_t width = I32(head, 18);
    const std::int64_t signedHeight = I32(head, 22);
    if (width < 1 || width > kMaxBmpSide)
        return Refuse(BmpProblem::Width, "width " + std::to_string(width) + " outside 1-" +
                                             std::to_string(kMaxBmpSide));
    // A negative height means top-down rows; only its magnitude is range-checked, so -600 gives
    // height 600 with topDown set.
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    if (height < 1 || height > kMaxBmpSide)
        return Refuse(BmpProblem::Height, "height " + std::to_string(signedHeight) + " outside 1-" +
                                              std::to_string(kMaxBmpSide) +
                                              " (negative for top-down rows)");
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.topDown = signedHeight < 0;

    const std::uint32_t coloursUsed = U32(head, 46);
    // Up to 8 bits the palette holds at most 2^bits entries (1 bit: 2, 8 bits: 256); deeper pixels
    // allow up to 256.
    const std::uint32_t maxColours = bits <= 8 ? 1u << bits : 256u;
    if (coloursUsed > maxColours)
        return Refuse(BmpProblem::Palette, "palette of " + std::to_string(coloursUsed) +
                                               " colours with " + std::to_string(bits) +
                                               " bits per pixel (at most " +
                                               std::to_string(maxColours) + ")");
    // Up to 8 bits a pixel is an index: an unstated palette size means a full one.
    info.paletteColours = coloursUsed != 0 || bits > 8 ? coloursUsed : maxColours;

    const std::uint32_t sizeField = U32(head, 2);
    // Zero is taken as an unstated size; any other value must equal the real size exactly.
    if (sizeField != 0 && sizeField != fileSize)
        return Refuse(BmpProblem::FileSizeField,
                      "the header gives a file size of " + std::to_string(sizeField) +
                          " bytes, the file has " + std::to_string(fileSize));

    // A 40-byte info header with bit fields is followed by the masks, so the headers end at 14 +
    // 40 + 12 = 66.
    std::uint64_t headersEnd = kFileHeaderSize + info.infoHeaderSize;
    if (info.bitfields && info.infoHeaderSize == 40)
        headersEnd += kSeparateMasksSize;
    // Four bytes per palette entry: an 8-bit image with a 40-byte header and full palette gives 54
    // + 1024 = 1078.
    const std::uint64_t paletteEnd = headersEnd + std::uint64_t{info.paletteColours} * 4;
    info.pixelOffset = U32(head, 10);
    // The offset must be after the palette and before the last byte, so at least one byte follows
    // it; fileSize is at least 18 here, so fileSize - 1 in the reason cannot wrap.
    if (info.pixelOffset < paletteEnd || info.pixelOffset >= fileSize)
        return Refuse(BmpProblem::PixelOffset,
                      "pixel data offset " + std::to_string(info.pixelOffset) + " outside " +
                          std::to_string(paletteEnd) + "-" + std::to_string(fileSize - 1) +
                          " (after the headers and palette, inside the file)");

    // Each row is padded to a multiple of four bytes: width 3 at 24 bits is 72 bits, (72 + 31) /
    // 32 = 3 words, 12 bytes.
    info.rowStride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    // Width and height are at most 4096 and bits at most 32, so this product fits easily in 64
    // bits.
    const std::uint64_t pixelBytes = info.rowStride * static_cast<std::uint64_t>(height);
    // pixelOffset is already below fileSize, so this cannot wrap.
    const std::uint64_t available = fileSize - info.pixelOffset;
    if (pixelBytes > available)
        return Refuse(BmpProblem::PixelData,
                      std::to_string(height) + " rows of " + std::to_string(info.rowStride) +
                          " bytes need " + std::to_string(pixelBytes) + " bytes, " +
                          std::to_string(available) + " follow the pixel data offset");
    // The stated image size may be zero or smaller than the rows need; it is refused only when it
    // exceeds what follows the offset.
    const std::uint32_t imageSizeField = U32(head, 34);
    if (imageSizeField > available)
        return Refuse(BmpProblem::PixelData, "the header gives " + std::to_string(imageSizeField) +
                                                 " bytes of pixel data, " +
                                                 std::to_string(available) +
                                                 " follow the pixel data offset");
    return {info, BmpProblem::None, {}};
}

BmpCheck ReadBmpHeader(std::span<const unsigned char> wholeFile) {
    return ReadBmpHeader(wholeFile, wholeFile.size());
}

// A file that cannot be sized or opened is reported as NotBmp with the path.
BmpCheck ReadBmpFile(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in)
        return Refuse(BmpProblem::NotBmp, "cannot read " + path.string());
    unsigned char head[kBmpHeaderBytes];
    // A short file yields fewer bytes; gcount passes the real count so ReadBmpHeader can tell a
    // truncated file from a cut head.
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return ReadBmpHeader(
        std::span<const unsigned char>(head, static_cast<std::size_t>(in.gcount())), size);
}

} // namespace kestrel::files
