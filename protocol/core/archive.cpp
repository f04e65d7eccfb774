/*
 * Implements the archive writer and reader. The writer batches small pieces in a buffer of
 * kBufferSize bytes, hands them to its sink, and stays failed once the sink returns false. The
 * reader walks a byte span through Take, which checks the record bound before the span, so an
 * oversized announcement is Malformed even before its bytes arrive. Strings carry a one-, three-
 * or seven-byte length prefix. The reader also accepts a marked UTF-16LE form, which it converts
 * to GBK.
 */
#include "protocol/core/archive.h"

#include "protocol/core/gbk.h"

#include <utility>

namespace kestrel {

namespace {
constexpr unsigned char kLongMarker = 0xFF;
constexpr std::uint32_t kWideMarker = 0xFFFE;
constexpr std::uint32_t kLong32Marker = 0xFFFF;

// The bytes 2C 01 read with bytes 2 give 0x012C, 300, because the loop starts at the highest byte
// and shifts lower ones in.
std::uint32_t LoadLe(const char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

void StoreLe(char* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
} // namespace

ArchiveWriter::ArchiveWriter(Sink sink) : sink_(std::move(sink)) {
    buffer_.reserve(kBufferSize);
}

void ArchiveWriter::Put(const char* data, std::size_t size) {
    if (failed_)
        return;
    // Flushing before appending keeps the bytes in order; a failed flush drops this piece as well.
    if (buffer_.size() + size > kBufferSize && !Flush())
        return;
    // A piece larger than the whole buffer goes straight to the sink, which happens only after the
    // buffer was emptied above.
    if (size > kBufferSize) {
        if (!sink_(data, size))
            failed_ = true;
        return;
    }
    buffer_.append(data, size);
}

bool ArchiveWriter::Flush() {
    if (failed_)
        return false;
    if (!buffer_.empty()) {
        if (!sink_(buffer_.data(), buffer_.size())) {
            failed_ = true;
            buffer_.clear();
            return false;
        }
        buffer_.clear();
    }
    return true;
}

void ArchiveWriter::U16(const std::int32_t& value) {
    char bytes[2];
    StoreLe(bytes, static_cast<std::uint32_t>(value) & 0xFFFF, 2);
    Put(bytes, 2);
}

void ArchiveWriter::I32(const std::int32_t& value) {
    char bytes[4];
    StoreLe(bytes, static_cast<std::uint32_t>(value), 4);
    Put(bytes, 4);
}

void ArchiveWriter::String(std::string_view value) {
    char prefix[7];
    std::size_t prefixSize;
    const std::size_t length = value.size();
    prefix[0] = static_cast<char>(kLongMarker);
    // A 300-byte string gets FF 2C 01, a 254-byte string just FE, and 65534 bytes or more take FF
    // FF FF followed by a four-byte length.
    if (length < kLongMarker) {
        prefix[0] = static_cast<char>(length);
        prefixSize = 1;
    } else if (length < kWideMarker) {
        StoreLe(prefix + 1, static_cast<std::uint32_t>(length), 2);
        prefixSize = 3;
    } else {
        StoreLe(prefix + 1, kLong32Marker, 2);
        StoreLe(prefix + 3, static_cast<std::uint32_t>(length), 4);
        prefixSize = 7;
    }
    Put(prefix, prefixSize);
    Put(value.data(), length);
}

void ArchiveWriter::StringList(const std::vector<std::string>& list) {
    const std::size_t count = list.size();
    if (count < kLong32Marker) {
        U16(static_cast<std::int32_t>(count));
    } else {
        U16(static_cast<std::int32_t>(kLong32Marker));
        I32(static_cast<std::int32_t>(count));
    }
    for (const std::string& line : list)
        String(line);
}

void ArchiveReader::Fail(std::string message) {
    if (status_ != DecodeStatus::Ok)
        return;
    status_ = DecodeStatus::Malformed;
    error_ = std::move(message);
}

bool ArchiveReader::Take(std::size_t count, const char*& out) {
    if (status_ != DecodeStatus::Ok)
        return false;
    // Testing count against the bound first keeps pos_ + count from wrapping around, and a bound
    // breach is reported ahead of NeedMore.
    if (count > maxBytes_ || pos_ + count > maxBytes_) {
        Fail("record exceeds " + std::to_string(maxBytes_) + " bytes");
        return false;
    }
    if (pos_ + count > size_) {
        status_ = DecodeStatus::NeedMore;
        // needed_ is an absolute size: at position 10, a 4-byte read on a 12-byte span asks for 14
        // bytes.
        needed_ = pos_ + count;
        return false;
    }
    out = data_ + pos_;
    pos_ += count;
    return true;
}

void ArchiveReader::U16(std::int32_t& value) {
    const char* p;
    if (Take(2, p))
        value = static_cast<std::int32_t>(LoadLe(p, 2));
}

void ArchiveReader::I32(std::int32_t& value) {
    const char* p;
    if (Take(4, p))
        value = static_cast<std::int32_t>(LoadLe(p, 4));
}

bool ArchiveReader::ReadLength(std::uint32_t& length, bool& wide) {
    const char* p;
    if (!Take(1, p))
        return false;
    if (static_cast<unsigned char>(*p) != kLongMarker) {
        length = static_cast<unsigned char>(*p);
        return true;
    }
    if (!Take(2, p))
        return false;
    const std::uint32_t word = LoadLe(p, 2);
    // FF followed by FE FF announces the wide form. A second length prefix follows, and it counts
    // UTF-16 code units rather than bytes.
    if (word == kWideMarker) {
        if (wide) {
            Fail("string announces the wide form twice");
            return false;
        }
        wide = true;
        return ReadLength(length, wide);
    }
    if (word != kLong32Marker) {
        length = word;
        return true;
    }
    if (!Take(4, p))
        return false;
    length = LoadLe(p, 4);
    return true;
}

void ArchiveReader::String(std::string& value) {
    std::uint32_t length = 0;
    bool wide = false;
    if (!ReadLength(length, wide))
        return;
    // Wide strings take twice the length in bytes; a length that pushes this past the bound fails
    // in Take rather than allocating.
    const std::size_t bytes = wide ? 2 * static_cast<std::size_t>(length) : length;
    const char* p;
    if (!Take(bytes, p))
        return;
    if (wide)
        value = gbk::FromUtf16Le(p, length);
    else
        value.assign(p, bytes);
}

void ArchiveReader::StringList(std::vector<std::string>& list) {
    std::int32_t count16 = 0;
    U16(count16);
    std::size_t count = static_cast<std::uint32_t>(count16);
    if (ok() && count == kLong32Marker) {
        std::int32_t count32 = 0;
        I32(count32);
        count = static_cast<std::uint32_t>(count32);
    }
    if (!ok())
        return;
    // The count is bounded before any entry is read, so an announced count of 70000 fails at once.
    if (count > kMaxListCount) {
        Fail("string list announces " + std::to_string(count) + " entries");
        return;
    }
    for (std::size_t i = 0; i < count && ok(); ++i) {
        std::string line;
        String(line);
        if (ok())
            list.push_back(std::move(line));
    }
}

} // namespace kestrel
