// One captured picture as the video channel's coding expects it: 176 x 144, 24 bits a pixel,
// bytes B, G, R, rows from the bottom of the picture upwards, 76 032 bytes.
#pragma once

#include <QByteArray>
#include <QImage>

namespace kestrel::media {

inline constexpr int kFrameWidth = 176;
inline constexpr int kFrameHeight = 144;
inline constexpr int kFrameBytes = kFrameWidth * kFrameHeight * 3;
// No coded picture is sent longer than this.
inline constexpr int kMaxCodedPictureBytes = 10000;
// A decoded picture larger than this (width x height x 3) is not shown.
inline constexpr int kMaxDecodedBytes = 80000;

// The frame as it shows on screen (upright, true colours); a null image for a short frame.
QImage FrameToImage(const QByteArray& frame);
// An upright picture scaled to 176 x 144 and laid out as a frame.
QByteArray ImageToFrame(const QImage& image);

} // namespace kestrel::media
