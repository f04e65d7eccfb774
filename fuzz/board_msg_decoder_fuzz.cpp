/*
 * Feeds the fuzzer's bytes to DecodeOne as one whiteboard record.
 */
#include "decode_one.h"
#include "protocol/whiteboard/board_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::DecodeOne<kestrel::CBaibanMsg>(data, size);
    return 0;
}
