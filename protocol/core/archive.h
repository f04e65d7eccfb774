// The archive encoding shared by the account, text and whiteboard channels: little-endian
// integers, length-prefixed byte strings and counted string lists, with no record framing.
// Each record type has one Serialize template that both classes below drive, so the field
// order for reading and writing cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Upper bounds on what a peer may announce. A record larger than this is malformed: it still
// admits strings of 65534 bytes and more, but never a multi-gigabyte allocation.
inline constexpr std::size_t kMaxRecordBytes = 1u << 20;
inline constexpr std::size_t kMaxListCount = 10000;

enum class DecodeStatus { Ok, NeedMore, Malformed };

class ArchiveWriter {
public:
    static constexpr bool kReading = false;
    static constexpr std::size_t kBufferSize = 4096;

    // Receives buffered bytes; returns false when the connection failed.
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    explicit ArchiveWriter(Sink sink);

    void U16(const std::int32_t& value);
    void I32(const std::int32_t& value);
    void String(std::string_view value);
    void StringList(const std::vector<std::string>& list);
    template <std::size_t N> void FixedArea(const std::array<char, N>& area) {
        String(std::string_view(area.data(), N));
    }

    // Hands every buffered byte to the sink. False once the sink has failed.
    bool Flush();
    // Drops unsent bytes.
    void Abort() { buffer_.clear(); }
    bool failed() const { return failed_; }

private:
    void Put(const char* data, std::size_t size);

    Sink sink_;
    std::string buffer_;
    bool failed_ = false;
};

// Decodes from a span of received bytes. A read that runs past the span marks the reader
// NeedMore (and remembers how many bytes would be needed); a read that breaks the format or
// the bounds marks it Malformed. After either, every further read does nothing.
class ArchiveReader {
public:
    static constexpr bool kReading = true;

    ArchiveReader(const char* data, std::size_t size, std::size_t maxBytes = kMaxRecordBytes)
        : data_(data), size_(size), maxBytes_(maxBytes) {}

    void U16(std::int32_t& value);
    void I32(std::int32_t& value);
    void String(std::string& value);
    void StringList(std::vector<std::string>& list);
    // Copies the received bytes into the area from its start, at most N of them; bytes of the
    // area beyond the received length keep their content.
    template <std::size_t N> void FixedArea(std::array<char, N>& area) {
        std::string received;
        String(received);
        if (ok())
            received.copy(area.data(), N);
    }

    DecodeStatus status() const { return status_; }
    bool ok() const { return status_ == DecodeStatus::Ok; }
    std::size_t position() const { return pos_; }
    // After NeedMore: the total number of bytes the span must hold before a retry can progress.
    std::size_t needed() const { return needed_; }
    const std::string& error() const { return error_; }

private:
    bool Take(std::size_t count, const char*& out);
    bool ReadLength(std::uint32_t& length, bool& wide);
    void Fail(std::string message);

    const char* data_;
    std::size_t size_;
    std::size_t maxBytes_;
    std::size_t pos_ = 0;
    std::size_t needed_ = 0;
    DecodeStatus status_ = DecodeStatus::Ok;
    std::string error_;
};

// Encodes one record into a byte string (a whole record, as it goes on the wire).
template <class Record> std::string EncodeRecord(const Record& record) {
    std::string bytes;
    ArchiveWriter writer([&bytes](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
    // Serialize only reads the record when it drives a writer.
    const_cast<Record&>(record).Serialize(writer);
    writer.Flush();
    return bytes;
}

} // namespace kestrel
