// The video channel's per-picture work: a camera picture to a frame, the frame's conversion and
// coding (goal: at most 1 ms together), decoding and splitting a received stream.
#include "platform/media/frame_yuv.h"
#include "platform/media/synthetic_camera.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

using namespace kestrel::media;

QByteArray CameraFrame(int number) {
    return ImageToFrame(SyntheticCameraDevice::Picture(number));
}

QByteArray NoiseFrame() {
    std::mt19937 random(1);
    QByteArray frame(kFrameBytes, Qt::Uninitialized);
    for (char& byte : frame)
        byte = static_cast<char>(random() & 1 ? 255 : 0);
    return frame;
}

void BM_SyntheticCapture(benchmark::State& state) {
    int number = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CameraFrame(number++));
}
BENCHMARK(BM_SyntheticCapture)->Unit(benchmark::kMicrosecond);

void BM_ConvertFrame(benchmark::State& state) {
    const QByteArray frame = CameraFrame(0);
    std::vector<std::uint8_t> y(kFrameWidth * kFrameHeight), cb(y.size() / 4), cr(y.size() / 4);
    for (auto _ : state) {
        FrameToYuv420(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                      {y.data(), kFrameWidth, cb.data(), cr.data(), kFrameWidth / 2});
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMicrosecond);

// Convert + encode of a camera-like frame: the per-frame cost of sending video.
void BM_ConvertAndEncode(benchmark::State& state) {
    const auto encoder = CreateH263Encoder();
    const QByteArray frame = CameraFrame(0);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes += encoder->Encode(frame)->size();
    state.counters["picture_bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConvertAndEncode)->Unit(benchmark::kMicrosecond);

// The worst case: noise is coded again at coarser quantisers until it fits.
void BM_ConvertAndEncodeNoise(benchmark::State& state) {
    const auto encoder = CreateH263Encoder();
    const QByteArray frame = NoiseFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder->Encode(frame));
}
BENCHMARK(BM_ConvertAndEncodeNoise)->Unit(benchmark::kMicrosecond);

void BM_DecodePicture(benchmark::State& state) {
    const QByteArray picture = *CreateH263Encoder()->Encode(CameraFrame(0));
    const auto decoder = CreateH263Decoder();
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder->Decode(picture));
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMicrosecond);

// Splitting a second of video (20 pictures) received in 1460-byte reads.
void BM_SplitStream(benchmark::State& state) {
    const auto encoder = CreateH263Encoder();
    QByteArray stream;
    for (int i = 0; i < 20; ++i)
        stream += *encoder->Encode(CameraFrame(i));
    const auto splitter = CreateH263Splitter();
    for (auto _ : state) {
        std::size_t pictures = 0;
        for (int at = 0; at < stream.size(); at += 1460)
            pictures += splitter->Feed(stream.mid(at, 1460)).size();
        pictures += splitter->Flush().has_value();
        benchmark::DoNotOptimize(pictures);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_SplitStream)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
