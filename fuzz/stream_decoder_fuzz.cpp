#include "protocol/core/msg.h"
#include "protocol/core/record_decoder.h"

#include <cstdlib>
#include <vector>

// Feeds the bytes in chunks whose sizes come from the input itself, and checks that the records
// that come out are the same as when the whole input arrives at once.
namespace {
std::vector<std::string> DecodeAll(const char* data, std::size_t size, std::size_t chunkSeed) {
    kestrel::RecordDecoder<kestrel::CMsg> decoder(64 * 1024);
    kestrel::CMsg msg;
    std::vector<std::string> texts;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t chunk = chunkSeed == 0 ? size : 1 + (pos * 31 + chunkSeed) % 97;
        const std::size_t n = std::min(chunk, size - pos);
        decoder.Append(data + pos, n);
        pos += n;
        while (decoder.DecodeNext(msg) == kestrel::DecodeStatus::Ok) {
            texts.push_back(msg.text + '\0' + msg.from + '\0' +
                            std::to_string(msg.userList.size()));
            msg.userList.clear();
        }
    }
    return texts;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    if (DecodeAll(bytes, size - 1, 0) != DecodeAll(bytes, size - 1, data[0] + 1u))
        std::abort();
    return 0;
}
