#include "protocol/files/bmp_header.h"

#include <algorithm>
#include <cstdlib>
#include <span>

// A received picture's first bytes: what the reader accepts must describe pixels that lie inside
// the file, and judging the file from its first kBmpHeaderBytes bytes must give the same verdict
// as judging it whole.
namespace {

namespace files = kestrel::files;

void Expect(bool condition) {
    if (!condition)
        std::abort();
}

void CheckAccepted(const files::BmpCheck& check, std::uint64_t fileSize) {
    Expect(check.ok() == check.info.has_value() && check.ok() == check.why.empty());
    if (!check.ok())
        return;
    const files::BmpInfo& info = *check.info;
    Expect(info.width >= 1 && info.width <= files::kMaxBmpSide);
    Expect(info.height >= 1 && info.height <= files::kMaxBmpSide);
    const int bits = info.bitsPerPixel;
    Expect(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    Expect(info.rowStride % 4 == 0 &&
           info.rowStride * 8 >= static_cast<std::uint64_t>(info.width) * bits);
    Expect(info.pixelOffset >= 14 + info.infoHeaderSize);
    Expect(info.pixelOffset + info.rowStride * static_cast<std::uint64_t>(info.height) <= fileSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const files::BmpCheck whole = files::ReadBmpHeader(file);
    CheckAccepted(whole, size);

    const files::BmpCheck fromHead =
        files::ReadBmpHeader(file.first(std::min(size, files::kBmpHeaderBytes)), size);
    Expect(fromHead.problem == whole.problem);
    Expect(fromHead.ok() == whole.ok());
    if (whole.ok()) {
        const files::BmpInfo& a = *whole.info;
        const files::BmpInfo& b = *fromHead.info;
        Expect(a.width == b.width && a.height == b.height && a.topDown == b.topDown &&
               a.bitsPerPixel == b.bitsPerPixel && a.bitfields == b.bitfields &&
               a.pixelOffset == b.pixelOffset && a.rowStride == b.rowStride &&
               a.paletteColours == b.paletteColours);
    }

    // The same head with the file claimed longer, as a header read before the rest arrives.
    const std::uint64_t claimed = size + size % 7 * 1000;
    CheckAccepted(files::ReadBmpHeader(file, claimed), claimed);
    return 0;
}
