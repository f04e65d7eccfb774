/*
 * Feeds the fuzzer's bytes to DecodeOne as one CdbMsg record.
 */
#include "decode_one.h"
#include "protocol/core/db_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::DecodeOne<kestrel::CdbMsg>(data, size);
    return 0;
}
