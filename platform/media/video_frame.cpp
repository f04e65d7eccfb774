#include "platform/media/video_frame.h"

#include <cstring>

namespace kestrel::media {

QImage FrameToImage(const QByteArray& frame) {
    if (frame.size() < kFrameBytes)
        return {};
    // Frames are bottom-up B, G, R rows of 528 bytes: BGR888 read from the last row up.
    const QImage bottomUp(reinterpret_cast<const uchar*>(frame.constData()), kFrameWidth,
                          kFrameHeight, kFrameWidth * 3, QImage::Format_BGR888);
    return bottomUp.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

QByteArray ImageToFrame(const QImage& image) {
    if (image.isNull())
        return {};
    QImage picture = image;
    if (picture.size() != QSize(kFrameWidth, kFrameHeight)) {
        // Fill the whole frame without distorting: scale to cover, then keep the centre.
        picture = picture.scaled(kFrameWidth, kFrameHeight, Qt::KeepAspectRatioByExpanding,
                                 Qt::SmoothTransformation);
        picture = picture.copy((picture.width() - kFrameWidth) / 2,
                               (picture.height() - kFrameHeight) / 2, kFrameWidth, kFrameHeight);
    }
    picture = picture.convertToFormat(QImage::Format_BGR888);
    QByteArray frame(kFrameBytes, Qt::Uninitialized);
    constexpr int rowBytes = kFrameWidth * 3;
    for (int row = 0; row < kFrameHeight; ++row)
        std::memcpy(frame.data() + row * rowBytes, picture.constScanLine(kFrameHeight - 1 - row),
                    rowBytes);
    return frame;
}

} // namespace kestrel::media
