#include "fuzz_input.h"
#include "server/media/picture_splitter.h"

#include <cstdlib>
#include <vector>

// A sender's video stream arrives in chunks whose sizes come from the input; the pictures cut
// from it must be whole pictures within the bound, and the same as when the stream arrives in
// one piece.
namespace {

using kestrel::server::FindPictureStart;
using kestrel::server::PictureSplitter;

std::vector<QByteArray> Split(std::size_t bound, const char* data, std::size_t size,
                              unsigned chunkSeed) {
    PictureSplitter splitter(bound);
    std::vector<QByteArray> pictures;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t chunk = chunkSeed == 0 ? size : 1 + (pos * 131 + chunkSeed) % 1500;
        const std::size_t n = std::min(chunk, size - pos);
        splitter.Append(QByteArray(data + pos, static_cast<qsizetype>(n)), pictures);
        pos += n;
    }
    if (auto last = splitter.Finish())
        pictures.push_back(std::move(*last));
    if (splitter.HasOpenBytes())
        std::abort();
    for (const QByteArray& picture : pictures) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(picture.constData());
        const auto length = static_cast<std::size_t>(picture.size());
        if (length < 3 || length > bound || FindPictureStart(bytes, length, 0) != 0)
            std::abort();
    }
    return pictures;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::FuzzInput in(data, size);
    // Small bounds make pictures that outgrow them easy to reach.
    const std::uint8_t boundChoice = in.U8();
    const std::size_t bound = boundChoice == 0 ? 50000 : 2 + boundChoice;
    const unsigned chunkSeed = 1 + in.U8();
    if (Split(bound, in.rest(), in.left(), chunkSeed) != Split(bound, in.rest(), in.left(), 0))
        std::abort();
    return 0;
}
