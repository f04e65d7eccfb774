#include "server/media/picture_splitter.h"

#include <algorithm>
#include <string_view>

namespace kestrel::server {

namespace {

constexpr std::size_t kStartCodeBytes = 3;
constexpr std::string_view kVideoGoodbye = "closevideo";

const unsigned char* Bytes(const QByteArray& array) {
    return reinterpret_cast<const unsigned char*>(array.constData());
}

std::size_t Size(const QByteArray& array) {
    return static_cast<std::size_t>(array.size());
}

} // namespace

std::size_t FindPictureStart(const unsigned char* data, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + kStartCodeBytes <= size; ++i) {
        // The third byte is tested first: it rules out most positions at once.
        if ((data[i + 2] & 0xFC) == 0x80 && data[i] == 0 && data[i + 1] == 0)
            return i;
    }
    return size;
}

void PictureSplitter::Append(const QByteArray& bytes, std::vector<QByteArray>& complete) {
    open_.append(bytes);
    for (;;) {
        const std::size_t next = FindPictureStart(Bytes(open_), Size(open_), searchFrom_);
        if (next == Size(open_))
            break;
        if (std::optional<QByteArray> picture = Picture(open_.first(static_cast<qsizetype>(next))))
            complete.push_back(std::move(*picture));
        open_.remove(0, static_cast<qsizetype>(next));
        searchFrom_ = 1;
    }
    // A start code may be cut by the end of these bytes: its first two bytes are searched again.
    searchFrom_ =
        std::max<std::size_t>(1, Size(open_) - std::min(Size(open_), kStartCodeBytes - 1));
    // Neither its last bytes, which may begin the next picture's start code, nor a goodbye before
    // them count yet: else how the stream happens to be cut into reads would decide whether a
    // picture of the largest size survives.
    if (Size(open_) > maxPicture_ + kVideoGoodbye.size() + kStartCodeBytes - 1) {
        // Too large to be a picture: dropped up to the next start code, whose first bytes these
        // may be.
        open_ = open_.last(static_cast<qsizetype>(kStartCodeBytes - 1));
        // Those bytes may begin the next picture's start code, at the very start.
        searchFrom_ = 0;
    }
}

std::optional<QByteArray> PictureSplitter::Finish() {
    QByteArray last = std::move(open_);
    open_.clear();
    searchFrom_ = 1;
    return Picture(std::move(last));
}

std::optional<QByteArray> PictureSplitter::Picture(QByteArray bytes) const {
    if (bytes.endsWith(
            QByteArrayView(kVideoGoodbye.data(), static_cast<qsizetype>(kVideoGoodbye.size()))))
        bytes.chop(static_cast<qsizetype>(kVideoGoodbye.size()));
    if (Size(bytes) < kStartCodeBytes || Size(bytes) > maxPicture_ ||
        FindPictureStart(Bytes(bytes), kStartCodeBytes, 0) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace kestrel::server
