// Incremental decoder for one connection's records: bytes are appended as they arrive, and
// whole records come out in order. A record split over many chunks comes out once, when its
// last byte is there; no byte is skipped or read twice.
#pragma once

#include "protocol/core/archive.h"

#include <string>

namespace kestrel {

template <class Record> class RecordDecoder {
public:
    explicit RecordDecoder(std::size_t maxRecordBytes = kMaxRecordBytes)
        : maxRecordBytes_(maxRecordBytes) {}

    void Append(const char* data, std::size_t size) { buffer_.append(data, size); }

    // Decodes the next record into `record`. Fields a read leaves alone (such as the tail of a
    // short header area) keep the content `record` had. On NeedMore and Malformed `record` is
    // untouched; Malformed is final for this connection.
    DecodeStatus DecodeNext(Record& record) {
        if (status_ == DecodeStatus::Malformed)
            return status_;
        const std::size_t available = buffer_.size() - start_;
        if (available == 0 || available < needed_)
            return DecodeStatus::NeedMore;
        Record scratch = record;
        ArchiveReader reader(buffer_.data() + start_, available, maxRecordBytes_);
        scratch.Serialize(reader);
        switch (reader.status()) {
        case DecodeStatus::Ok:
            record = std::move(scratch);
            start_ += reader.position();
            needed_ = 0;
            Compact();
            return DecodeStatus::Ok;
        case DecodeStatus::NeedMore:
            needed_ = reader.needed();
            return DecodeStatus::NeedMore;
        case DecodeStatus::Malformed:
            status_ = DecodeStatus::Malformed;
            error_ = reader.error();
            return status_;
        }
        return status_;
    }

    // True when every byte received so far belongs to a decoded record.
    bool BufferEmpty() const { return start_ == buffer_.size(); }
    std::size_t Buffered() const { return buffer_.size() - start_; }
    const std::string& error() const { return error_; }

private:
    void Compact() {
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ > 4096 && start_ * 2 > buffer_.size()) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
    }

    std::size_t maxRecordBytes_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t needed_ = 0;
    DecodeStatus status_ = DecodeStatus::Ok;
    std::string error_;
};

} // namespace kestrel
