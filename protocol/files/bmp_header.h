// Room pictures are BMP files, and only BMP files with a header that holds together are accepted
// anywhere: the server before it relays one, the client before it sends or shows one. The check
// needs only the first kBmpHeaderBytes bytes and the file's total size, so a picture can be judged
// without reading its pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kestrel::files {

// Enough bytes to hold the file header and the largest info header with its colour masks.
inline constexpr std::size_t kBmpHeaderBytes = 14 + 124;
// Widths and heights accepted, in pixels.
inline constexpr int kMaxBmpSide = 4096;

struct BmpInfo {
    int width = 0;
    int height = 0; // always positive; topDown tells the row order
    bool topDown = false;
    int bitsPerPixel = 0;
    bool bitfields = false; // BI_BITFIELDS rather than BI_RGB
    std::uint32_t infoHeaderSize = 0;
    std::uint32_t paletteColours = 0;
    std::uint32_t pixelOffset = 0;
    std::uint64_t rowStride = 0; // bytes per row, padded to 4
};

enum class BmpProblem {
    None,
    NotBmp,         // no "BM"
    Truncated,      // the file ends inside the headers
    HeaderMissing,  // the file is longer, but too few of its bytes were given
    InfoHeaderSize, // not a 40, 108 or 124 byte info header
    Planes,
    BitsPerPixel,
    Compression,
    Width,
    Height,
    Palette,
    FileSizeField, // the header's file size is not the file's size
    PixelOffset,
    PixelData, // the rows do not fit in the file
};

struct BmpCheck {
    std::optional<BmpInfo> info; // set exactly when problem is None
    BmpProblem problem = BmpProblem::None;
    std::string why; // English, for logs; empty on success
    bool ok() const { return problem == BmpProblem::None; }
};

// Judges a BMP from its first bytes (`head`, up to the whole file) and its total size in bytes.
BmpCheck ReadBmpHeader(std::span<const unsigned char> head, std::uint64_t fileSize);

// The same for a file held whole.
BmpCheck ReadBmpHeader(std::span<const unsigned char> wholeFile);

// The same for a file on disk; a file that cannot be read is NotBmp with the reason.
BmpCheck ReadBmpFile(const std::filesystem::path& path);

} // namespace kestrel::files
