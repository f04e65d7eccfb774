/*
 * Feeds arbitrary fuzz bytes to the one-record decoder for CMsg.
 */
#include "decode_one.h"
#include "protocol/core/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::DecodeOne<kestrel::CMsg>(data, size);
    return 0;
}
