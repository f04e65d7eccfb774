// Cutting a relayed video stream into whole H.263 pictures, so that each one can go to the
// receivers in one write (they decode each read as one picture).
#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>
#include <vector>

namespace kestrel::server {

// An H.263 picture begins with a byte-aligned start code: the 22 bits
// 0000 0000 0000 0000 1000 00. The offset of the first one that begins at or after `from`, or
// `size` when none does.
std::size_t FindPictureStart(const unsigned char* data, std::size_t size, std::size_t from);

// A sender's stream, cut at picture start codes. Bytes before a start code are no picture and
// are dropped, as is a picture that grows beyond the bound; a trailing "closevideo" (the
// sender's goodbye) is no part of its last picture.
class PictureSplitter {
public:
    explicit PictureSplitter(std::size_t maxPictureBytes) : maxPicture_(maxPictureBytes) {}

    // Takes the next bytes; every picture that a start code among them ends goes to `complete`.
    void Append(const QByteArray& bytes, std::vector<QByteArray>& complete);
    // The picture still open, if any, ended by a pause of its sender or the end of its stream.
    std::optional<QByteArray> Finish();
    bool HasOpenBytes() const { return !open_.isEmpty(); }

private:
    std::optional<QByteArray> Picture(QByteArray bytes) const;

    std::size_t maxPicture_;
    // The picture being received (or bytes that precede any start code).
    QByteArray open_;
    // Where the search for the next start code resumes.
    std::size_t searchFrom_ = 1;
};

} // namespace kestrel::server
