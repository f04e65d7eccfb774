#include "fuzz_input.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"

#include <algorithm>
#include <cstdlib>

// A peer's video stream as the client receives it: chunks of the input's choosing go through
// the picture splitter, and the first pictures that come out through the decoder. An input may
// ask for its bytes to be sent several times over, so streams longer than the fuzzer's inputs
// reach the receive buffer's bound.
namespace {
// Enough for a few whole pictures; longer inputs only slow each run down.
constexpr qsizetype kMaxStreamBytes = 16 * 1024;
constexpr int kMaxDecodedPictures = 4;
// The receive buffer's bound, and the few bytes of a start code the parser may hold back.
constexpr qsizetype kMaxPictureBytes = 80000 + 8;
} // namespace

// The decoder allocates and zeroes its buffers anew for every input: a smaller quarantine and
// shorter allocation stacks keep that from costing most of each run, while a use after free
// within a run is still caught.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=5";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::FuzzInput in(data, size);
    const std::uint8_t repeat = in.U8();
    const int copies = repeat >= 0xf0 ? 2 + (repeat & 0x0f) : 1;
    const unsigned chunkSeed = 1 + in.U8();
    const QByteArray stream(in.rest(), std::min<qsizetype>(kMaxStreamBytes, in.left()));

    const auto splitter = kestrel::media::CreateH263Splitter();
    const auto decoder = kestrel::media::CreateH263Decoder();
    if (!splitter || !decoder)
        std::abort();
    int decoded = 0;
    const auto decode = [&decoder, &decoded](const QByteArray& picture) {
        if (picture.size() > kMaxPictureBytes)
            std::abort();
        if (++decoded > kMaxDecodedPictures)
            return;
        const QImage image = decoder->Decode(picture);
        if (!image.isNull() && static_cast<long long>(image.width()) * image.height() * 3 >
                                   kestrel::media::kMaxDecodedBytes)
            std::abort();
    };
    for (int copy = 0; copy < copies; ++copy) {
        qsizetype pos = 0;
        while (pos < stream.size()) {
            const qsizetype chunk = 1 + static_cast<qsizetype>((pos * 131 + chunkSeed) % 2000);
            const QByteArray bytes = stream.mid(pos, chunk);
            pos += bytes.size();
            for (const QByteArray& picture : splitter->Feed(bytes))
                decode(picture);
        }
    }
    if (const auto last = splitter->Flush())
        decode(*last);
    return 0;
}
