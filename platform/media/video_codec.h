// The video channel's coding: H.263 INTRA pictures at 176 x 144 with quantiser 8. The encoder
// reads frames (video_frame.h) in the peers' convention: byte 0 as red, rows in buffer order, so
// coded pictures are upside down with red and blue exchanged, and the decoder's output, read
// the same way, shows upright in true colours on the receiving side.
#pragma once

#include <QByteArray>
#include <QImage>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::media {

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // One coded picture of at most kMaxCodedPictureBytes (coarser quantisers are tried when the
    // picture is too large); nothing for a frame that is short or cannot be made to fit.
    virtual std::optional<QByteArray> Encode(const QByteArray& frame) = 0;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    // Decodes one whole coded picture to the picture as the display shows it, at the decoded
    // size; a null image when no picture came out or it exceeds kMaxDecodedBytes.
    virtual QImage Decode(const QByteArray& picture) = 0;
};

// Splits a received byte stream into whole coded pictures at their start codes.
class PictureSplitter {
public:
    virtual ~PictureSplitter() = default;
    // The pictures completed by `bytes` (a picture is complete when the next start code arrives).
    virtual std::vector<QByteArray> Feed(const QByteArray& bytes) = 0;
    // The picture still being gathered, if any (when the stream pauses).
    virtual std::optional<QByteArray> Flush() = 0;
};

// Each is null when libavcodec lacks the H.263 codec or its parser.
std::unique_ptr<VideoEncoder> CreateH263Encoder();
// The decoder notes pictures too large to show in "decoder.log" in `logFolder` (the data root),
// recreated here; with no folder, or when the log cannot be opened, it notes nothing.
std::unique_ptr<VideoDecoder> CreateH263Decoder(const std::filesystem::path& logFolder = {});
std::unique_ptr<PictureSplitter> CreateH263Splitter();

} // namespace kestrel::media
