/*
 * Converts one packed frame of three bytes per pixel into caller-owned planar 4:2:0 planes,
 * walking the frame two rows at a time. Each pass turns two source rows into two luma rows and one
 * row of each chroma plane. Luma is computed per pixel, while each chroma sample adds the
 * fixed-point results of its 2 x 2 block and divides the sum by four. The frame size comes from
 * video_frame.h and the plane strides from the caller.
 */
#include "platform/media/frame_yuv.h"

#include "platform/media/video_frame.h"

namespace kestrel::media {
namespace {

// Coefficient / 256 in 16.16 fixed point, that is coefficient * 256 rounded.
constexpr int kYr = 16763, kYg = 32910, kYb = 6391;      // 65.481, 128.553, 24.966
constexpr int kCbR = -9676, kCbG = -18996, kCbB = 28672; // -37.797, -74.203, 112.0
constexpr int kCrR = 28672, kCrG = -24009, kCrB = -4663; // 112.0, -93.786, -18.214
constexpr int kYOffset = 16 << 16, kChromaOffset = 128 << 16;

// The offsets keep every sum positive, so the shift truncates.
int Luma(int r, int g, int b) {
    // Black (0, 0, 0) gives 1048576 >> 16 = 16. White gives (56064 * 255 + 1048576) >> 16 = 234,
    // truncated from about 234.1. The three coefficients of each chroma function sum to zero, so
    // white gives 128 for both differences.
    return (kYOffset + kYr * r + kYg * g + kYb * b) >> 16;
}
int BlueDifference(int r, int g, int b) {
    return (kChromaOffset + kCbR * r + kCbG * g + kCbB * b) >> 16;
}
int RedDifference(int r, int g, int b) {
    return (kChromaOffset + kCrR * r + kCrG * g + kCrB * b) >> 16;
}

} // namespace

void FrameToYuv420(const std::uint8_t* frame, const Yuv420Planes& out) {
    constexpr int rowBytes = kFrameWidth * 3;
    // Each pass reads row and row + 1, so the loop relies on kFrameHeight being even.
    for (int row = 0; row < kFrameHeight; row += 2) {
        const std::uint8_t* upper = frame + row * rowBytes;
        const std::uint8_t* lower = upper + rowBytes;
        std::uint8_t* yUpper = out.y + row * out.yStride;
        std::uint8_t* yLower = yUpper + out.yStride;
        std::uint8_t* cb = out.cb + (row / 2) * out.chromaStride;
        std::uint8_t* cr = out.cr + (row / 2) * out.chromaStride;
        for (int x = 0; x < kFrameWidth; ++x) {
            const std::uint8_t* a = upper + x * 3;
            const std::uint8_t* b = lower + x * 3;
            yUpper[x] = static_cast<std::uint8_t>(Luma(a[0], a[1], a[2]));
            yLower[x] = static_cast<std::uint8_t>(Luma(b[0], b[1], b[2]));
        }
        for (int x = 0; x < kFrameWidth; x += 2) {
            // The four pixels of one 2 x 2 block: left and right in the upper row, then the same
            // two in the lower row.
            const std::uint8_t* p[4] = {upper + x * 3, upper + x * 3 + 3, lower + x * 3,
                                        lower + x * 3 + 3};
            int cbSum = 0, crSum = 0;
            for (const std::uint8_t* q : p) {
                cbSum += BlueDifference(q[0], q[1], q[2]);
                crSum += RedDifference(q[0], q[1], q[2]);
            }
            cb[x / 2] = static_cast<std::uint8_t>(cbSum >> 2);
            cr[x / 2] = static_cast<std::uint8_t>(crSum >> 2);
        }
    }
}

} // namespace kestrel::media
