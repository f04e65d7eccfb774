// WAV files in and out of the channel's sound format: reading any PCM WAV converted to 8 kHz
// mono unsigned 8-bit, and writing that format with a header that stays valid as the file grows.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>

namespace kestrel::media {

// Interleaved little-endian integer PCM as a WAV file holds it.
struct PcmLayout {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // 8 (unsigned), 16, 24 or 32 (signed)
};

// Mixes the channels and resamples linearly to 8000 Hz unsigned 8-bit mono. A trailing
// partial frame is ignored.
QByteArray ConvertToChannelSound(const QByteArray& pcm, const PcmLayout& layout);

// The whole file converted; nothing (with the reason) when it cannot be read or is not an
// integer PCM WAV.
std::optional<QByteArray> ReadWavAsChannelSound(const QString& path, QString* error);

// The 44-byte header of an 8 kHz mono 8-bit WAV holding `dataBytes` of samples.
QByteArray ChannelWavHeader(std::uint32_t dataBytes);

// Appends samples to an 8 kHz mono 8-bit WAV, rewriting the sizes after each append so that a
// reader of the file during the run sees a valid file.
class ChannelWavWriter {
public:
    // Creates (truncates) the file; false with the reason when it cannot be written.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return file_.isOpen(); }
    // False with the reason when the disk refuses the bytes; the header still matches the file.
    bool Append(const QByteArray& samples, QString* error);

private:
    QFile file_;
    std::uint32_t dataBytes_ = 0;
};

} // namespace kestrel::media
