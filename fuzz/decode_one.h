// Decodes one record from the fuzzer's bytes, then re-encodes whatever decoded and checks that
// decoding the re-encoding gives the same bytes again.
#pragma once

#include "protocol/core/archive.h"

#include <cstdlib>

namespace kestrel::fuzz {

template <class Record> void DecodeOne(const std::uint8_t* data, std::size_t size) {
    Record record;
    ArchiveReader reader(reinterpret_cast<const char*>(data), size);
    record.Serialize(reader);
    if (!reader.ok())
        return;
    const std::string encoded = EncodeRecord(record);
    Record again;
    ArchiveReader second(encoded.data(), encoded.size());
    again.Serialize(second);
    if (!second.ok() || second.position() != encoded.size() || EncodeRecord(again) != encoded)
        std::abort();
}

} // namespace kestrel::fuzz
