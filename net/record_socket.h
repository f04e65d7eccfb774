// Records over a Qt byte stream: encoding one record straight into the device, and decoding
// every whole record that has arrived, in order, before control goes back to the event loop.
#pragma once

#include "protocol/core/archive.h"
#include "protocol/core/record_decoder.h"

#include <QIODevice>

namespace kestrel {

// False when the device refused the bytes (connection error).
template <class Record> bool WriteRecord(QIODevice& device, const Record& record) {
    ArchiveWriter writer([&device](const char* data, std::size_t size) {
        return device.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
    });
    // Serialize only reads the record when it drives a writer.
    const_cast<Record&>(record).Serialize(writer);
    return writer.Flush();
}

// One record's bytes, encoded once for every peer that gets them.
template <class Record> QByteArray RecordBytes(const Record& record) {
    return QByteArray::fromStdString(EncodeRecord(record));
}

// Reads what the device holds and hands each whole record to `handle`, which returns false
// when it has closed the channel: then nothing more is read and the device is not touched
// again. Returns Malformed when the peer broke the format or the size bounds, else NeedMore
// (or Ok when `handle` stopped).
template <class Record, class Handler>
DecodeStatus ReadRecords(QIODevice& device, RecordDecoder<Record>& decoder, Record& record,
                         Handler&& handle) {
    char chunk[64 * 1024];
    for (;;) {
        for (;;) {
            const DecodeStatus status = decoder.DecodeNext(record);
            if (status == DecodeStatus::Malformed)
                return status;
            if (status == DecodeStatus::NeedMore)
                break;
            if (!handle(record))
                return DecodeStatus::Ok;
        }
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got <= 0)
            return DecodeStatus::NeedMore;
        decoder.Append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace kestrel
