// The one sound format of the audio channel, for capture and playback alike: unsigned 8-bit
// mono PCM at 8000 samples a second (silence is 128), carried raw with no framing.
#pragma once

#include <cstdint>

namespace kestrel::media {

inline constexpr int kSampleRate = 8000;
inline constexpr std::uint8_t kSilenceSample = 128;
// One recorded block: 100 ms, the most a block may hold on the wire.
inline constexpr int kDefaultBlockBytes = 800;
// One recorded block in low-latency mode: 20 ms.
inline constexpr int kLowLatencyBlockBytes = 160;
// Playback never queues more than 2 s: the oldest blocks are dropped beyond that.
inline constexpr int kMaxPlaybackQueueBytes = 16000;

} // namespace kestrel::media
