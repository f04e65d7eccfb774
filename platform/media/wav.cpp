/*
 * Converts between WAV files and the channel's sound, mono unsigned 8-bit at kSampleRate. Reading
 * walks the RIFF chunks, takes the layout from the fmt chunk and hands the data chunk to
 * ConvertToChannelSound. That function averages the channels into one value per frame and
 * resamples linearly. Writing goes through ChannelWavHeader: ChannelWavWriter::Open writes a
 * header claiming no data, and each Append writes samples after the data already counted, then
 * rewrites the header with the new total.
 */
#include "platform/media/wav.h"

#include "platform/media/audio_format.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestrel::media {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Larger files would only be read whole into memory to make minutes of 8 kHz sound.
constexpr qint64 kMaxWavBytes = qint64(1) << 30;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

// One sample as a value in [-1, 1).
double SampleValue(const unsigned char* p, int bitsPerSample) {
    // Wider samples are little-endian and signed; 8-bit samples are unsigned with 128 as zero.
    // Each is divided by its full-scale magnitude, so 16-bit -32768 gives -1 and 32767 about
    // 0.99997. Any other width is read as 32 bits; the reader lets only 8, 16, 24 and 32 through.
    switch (bitsPerSample) {
    case 8:
        return (int(p[0]) - 128) / 128.0;
    case 16:
        return qFromLittleEndian<qint16>(p) / 32768.0;
    case 24: {
        // The 24-bit value is sign-extended by hand: 0xFFFFFF has bit 23 set and becomes -1.
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return v / 8388608.0;
    }
    default:
        return qFromLittleEndian<qint32>(p) / 2147483648.0;
    }
}

std::uint8_t ChannelSample(double value) {
    // Maps [-1, 1) back to 0..255 around 128: -1 gives 0 and 0 gives 128. A value just under 1
    // rounds to 256, which the clamp holds at 255.
    const long rounded = std::lround(value * 128.0 + 128.0);
    return static_cast<std::uint8_t>(std::clamp(rounded, 0L, 255L));
}

void PutLe32(QByteArray& bytes, int at, std::uint32_t value) {
    qToLittleEndian(value, bytes.data() + at);
}

} // namespace

QByteArray ConvertToChannelSound(const QByteArray& pcm, const PcmLayout& layout) {
    const int sampleBytes = layout.bitsPerSample / 8;
    const int frameBytes = sampleBytes * layout.channels;
    // A depth under 8 bits makes sampleBytes zero, and zero or negative channels make frameBytes
    // no larger than zero. Both give empty output instead of dividing by zero.
    if (frameBytes <= 0 || layout.sampleRate <= 0)
        return {};
    const qint64 frames = pcm.size() / frameBytes;
    if (frames == 0)
        return {};

    std::vector<double> mono(static_cast<size_t>(frames));
    const auto* data = reinterpret_cast<const unsigned char*>(pcm.constData());
    for (qint64 f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < layout.channels; ++c)
            sum += SampleValue(data + f * frameBytes + c * sampleBytes, layout.bitsPerSample);
        mono[size_t(f)] = sum / layout.channels;
    }

    // With kSampleRate at 8000, 44 100 frames at 44 100 Hz give 8000 output samples, taken step =
    // 5.5125 input frames apart.
    const qint64 outCount = frames * kSampleRate / layout.sampleRate;
    QByteArray out(outCount, Qt::Uninitialized);
    const double step = double(layout.sampleRate) / kSampleRate;
    for (qint64 i = 0; i < outCount; ++i) {
        const double position = i * step;
        const auto before = static_cast<size_t>(position);
        // before stays below frames, because outCount * step never exceeds frames. The last input
        // sample has no neighbour, so after is held at the last index and the blend then mixes
        // that sample with itself.
        const size_t after = std::min(before + 1, mono.size() - 1);
        const double weight = position - double(before);
        out[i] = char(ChannelSample(mono[before] * (1 - weight) + mono[after] * weight));
    }
    return out;
}

std::optional<QByteArray> ReadWavAsChannelSound(const QString& path, QString* error) {
    // error must not be null: every failure writes its reason through it.
    const auto fail = [&](const QString& reason) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxWavBytes)
        return fail(QStringLiteral("the file is too large (more than 1 GiB)"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a WAV file"));

    std::optional<PcmLayout> layout;
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.constData());
    qint64 at = 12;
    // Each chunk is a 4-byte id, a 32-bit little-endian size and a body. The walk stops once fewer
    // than 8 bytes remain for a chunk header.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = qFromLittleEndian<quint32>(raw + at + 4);
        const qint64 body = at + 8;
        // Writers that stream often leave the data size unset or too large: take what is there.
        const qint64 available = std::min(size, bytes.size() - body);
        if (id == "fmt ") {
            if (available < 16)
                return fail(QStringLiteral("the format chunk is too short"));
            const auto tag = qFromLittleEndian<quint16>(raw + body);
            // WAVE_FORMAT_EXTENSIBLE counts as PCM only when the first two bytes of its
            // sub-format, at body offset 24, hold the PCM tag.
            const bool pcm =
                tag == kFormatPcm || (tag == kFormatExtensible && available >= 26 &&
                                      qFromLittleEndian<quint16>(raw + body + 24) == kFormatPcm);
            if (!pcm)
                return fail(QStringLiteral("not integer PCM (format %1)").arg(tag));
            // The fields are read from the fmt body: sample rate at offset 4, channels at 2 and
            // bits per sample at 14.
            PcmLayout found{int(qFromLittleEndian<quint32>(raw + body + 4)),
                            int(qFromLittleEndian<quint16>(raw + body + 2)),
                            int(qFromLittleEndian<quint16>(raw + body + 14))};
            const int bits = found.bitsPerSample;
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return fail(QStringLiteral("%1-bit samples are not supported").arg(bits));
            if (found.channels < 1 || found.channels > kMaxChannels)
                return fail(QStringLiteral("%1 channels are not supported").arg(found.channels));
            // A rate above the int range turns negative in the cast and fails the lower bound. The
            // message shows the unsigned value as the file holds it.
            if (found.sampleRate < 1 || found.sampleRate > kMaxSampleRate)
                return fail(QStringLiteral("a rate of %1 Hz is not supported")
                                .arg(qFromLittleEndian<quint32>(raw + body + 4)));
            layout = found;
        } else if (id == "data") {
            if (!layout)
                return fail(QStringLiteral("the sound data comes before its format"));
            // The first data chunk ends the walk; chunks after it are never looked at.
            return ConvertToChannelSound(bytes.mid(body, available), *layout);
        }
        // Bodies are padded to an even length, so an odd size skips one more byte. The declared
        // size is used here, not available, so an oversized chunk moves at past the end and ends
        // the loop.
        at = body + size + (size & 1);
    }
    return fail(layout ? QStringLiteral("no sound data") : QStringLiteral("no format chunk"));
}

QByteArray ChannelWavHeader(std::uint32_t dataBytes) {
    QByteArray header(44, '\0');
    header.replace(0, 4, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    PutLe32(header, 4, 36 + dataBytes);
    header.replace(8, 8, "WAVEfmt ");
    PutLe32(header, 16, 16);
    qToLittleEndian<quint16>(kFormatPcm, header.data() + 20);
    qToLittleEndian<quint16>(1, header.data() + 22);
    PutLe32(header, 24, kSampleRate);
    // The byte rate equals the sample rate because one channel of 8-bit samples makes each frame
    // one byte, with a block align of 1.
    PutLe32(header, 28, kSampleRate);
    qToLittleEndian<quint16>(1, header.data() + 32);
    qToLittleEndian<quint16>(8, header.data() + 34);
    header.replace(36, 4, "data");
    PutLe32(header, 40, dataBytes);
    return header;
}

bool ChannelWavWriter::Open(const QString& path, QString* error) {
    // Any earlier file is closed and the count restarts, so each Open begins a new, empty file.
    file_.close();
    file_.setFileName(path);
    dataBytes_ = 0;
    // The header is flushed at once, so the file reads as a valid WAV with no data before any
    // sound arrives.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file_.write(ChannelWavHeader(0)) != 44 || !file_.flush()) {
        *error = QStringLiteral("%1: %2").arg(path, file_.errorString());
        file_.close();
        return false;
    }
    return true;
}

bool ChannelWavWriter::Append(const QByteArray& samples, QString* error) {
    // With nothing to write, the result only tells whether the file is open. A closed writer
    // returns false without setting the error.
    if (!file_.isOpen() || samples.isEmpty())
        return file_.isOpen();
    // The sizes are 32-bit: a file that would overflow them keeps what it has.
    constexpr std::uint32_t kRiffLimit = std::numeric_limits<std::uint32_t>::max() - 36;
    // The limit leaves room for the 36 bytes that the RIFF size adds on top of the data size.
    if (std::uint64_t(dataBytes_) + std::uint64_t(samples.size()) > kRiffLimit) {
        *error = QStringLiteral("%1: the WAV file is full").arg(file_.fileName());
        return false;
    }
    // The samples first and the sizes after, so the header never claims bytes not yet there.
    if (!file_.seek(44 + qint64(dataBytes_)) || file_.write(samples) != samples.size()) {
        *error = QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    // The count grows only after a complete write. A short write leaves it unchanged, and the next
    // Append writes over those bytes.
    dataBytes_ += std::uint32_t(samples.size());
    const QByteArray header = ChannelWavHeader(dataBytes_);
    if (!file_.seek(0) || file_.write(header) != header.size() || !file_.flush()) {
        *error = QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    return true;
}

} // namespace kestrel::media
