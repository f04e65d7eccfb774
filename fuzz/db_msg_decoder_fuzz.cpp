#include "core/db_msg.h"
#include "decode_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::DecodeOne<kestrel::CdbMsg>(data, size);
    return 0;
}
