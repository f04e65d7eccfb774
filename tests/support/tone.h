// Sine tones in the channel's sound format and the measures tests apply to recorded sound.
#pragma once

#include "platform/media/audio_format.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrel::test {

// `seconds` of a sine of `hz` at `amplitude` (0 to 127 around the silence value), 8 kHz u8.
inline QByteArray ToneSamples(double hz, double seconds, double amplitude = 64) {
    QByteArray samples(int(seconds * media::kSampleRate), Qt::Uninitialized);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char(
            std::lround(media::kSilenceSample +
                        amplitude * std::sin(2 * std::numbers::pi * hz * i / media::kSampleRate)));
    return samples;
}

// The samples between the first and the last that stray more than `threshold` from silence.
inline QByteArray SoundedPart(const QByteArray& samples, int threshold = 8) {
    const auto loud = [threshold](char c) {
        return std::abs(int(static_cast<unsigned char>(c)) - media::kSilenceSample) > threshold;
    };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? QByteArray(first, last - first) : QByteArray();
}

// The frequency of a clean tone from its upward crossings of the silence value (a small
// hysteresis keeps quantisation noise from counting).
inline double ToneFrequency(const QByteArray& samples, int sampleRate = media::kSampleRate) {
    int crossings = 0;
    int firstCrossing = -1;
    int lastCrossing = -1;
    bool below = false;
    for (int i = 0; i < samples.size(); ++i) {
        const int value = int(static_cast<unsigned char>(samples[i])) - media::kSilenceSample;
        if (value < -2) {
            below = true;
        } else if (value > 2 && below) {
            below = false;
            if (firstCrossing < 0)
                firstCrossing = i;
            else
                ++crossings;
            lastCrossing = i;
        }
    }
    if (crossings == 0)
        return 0;
    return crossings * double(sampleRate) / (lastCrossing - firstCrossing);
}

// The amplitude of the `hz` component (Goertzel), in sample steps around silence: a clean tone
// of amplitude A gives A, sound without that pitch gives about 0.
inline double ToneAmplitude(const QByteArray& samples, double hz,
                            int sampleRate = media::kSampleRate) {
    if (samples.isEmpty())
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (char c : samples) {
        const double value = int(static_cast<unsigned char>(c)) - media::kSilenceSample;
        const double current = value + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(0.0, power)) / samples.size();
}

// The largest distance from silence.
inline int PeakAmplitude(const QByteArray& samples) {
    int peak = 0;
    for (char c : samples)
        peak = std::max(peak, std::abs(int(static_cast<unsigned char>(c)) - media::kSilenceSample));
    return peak;
}

} // namespace kestrel::test
