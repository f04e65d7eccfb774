// The encoder's colour conversion from a frame (video_frame.h) to planar YCbCr 4:2:0.
// Existing peers read byte 0 of each pixel as red and take rows in buffer order, so the coded
// picture is upside down with red and blue exchanged; the receiving side undoes both.
#pragma once

#include <cstdint>

namespace kestrel::media {

// One planar 4:2:0 picture of kFrameWidth x kFrameHeight in caller-owned planes.
struct Yuv420Planes {
    std::uint8_t* y;
    int yStride;
    std::uint8_t* cb;
    std::uint8_t* cr;
    int chromaStride;
};

// BT.601 studio range with the coefficients divided by 256, in 16.16 fixed point, each value
// truncated; each chroma sample is the truncated mean of the four values of its 2 x 2 block.
// `frame` holds kFrameBytes bytes.
void FrameToYuv420(const std::uint8_t* frame, const Yuv420Planes& out);

} // namespace kestrel::media
