// Reading WAV files into the channel's format and writing the channel's WAV files.
#include "platform/media/wav.h"
#include "tests/support/tone.h"

#include <QDataStream>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace kestrel::media {
namespace {

// Little-endian integer PCM of `layout`, each frame's channels given by `frame(index, channel)`
// as a value in [-1, 1].
QByteArray MakePcm(const PcmLayout& layout, int frames,
                   const std::function<double(int, int)>& frame) {
    // Builds the sample bytes by hand, so the reader is checked against an encoder of its own.
    // 8-bit samples are unsigned around 128. Wider samples are signed and scaled to their largest
    // positive value, and any width other than 8, 16 or 24 falls to the 32-bit case. For v = 0.5
    // at 16 bits, lround(16383.5) gives 16384, which is 0x4000.
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < layout.channels; ++c) {
            const double v = frame(i, c);
            switch (layout.bitsPerSample) {
            case 8:
                out << quint8(std::clamp(std::lround(128 + v * 127), 0L, 255L));
                break;
            case 16:
                out << qint16(std::lround(v * 32767));
                break;
            case 24: {
                const auto s = std::int32_t(std::lround(v * 8388607));
                // A 24-bit sample is the low three bytes of the 32-bit value, least significant
                // first, so a negative value keeps its two's-complement top byte.
                out << quint8(s & 0xFF) << quint8((s >> 8) & 0xFF) << quint8((s >> 16) & 0xFF);
                break;
            }
            default:
                out << qint32(std::lround(v * 2147483647.0));
            }
        }
    return pcm;
}

// The size field counts the body only, and an odd body gets one zero pad byte after it. So a body
// of "abc" becomes the id, a size of 3, "abc" and a zero.
QByteArray Chunk(const QByteArray& id, const QByteArray& body) {
    QByteArray chunk = id;
    QDataStream out(&chunk, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(body.size());
    chunk += body;
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

QByteArray FmtBody(quint16 tag, const PcmLayout& layout) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Block align is bytes per frame. Two channels of 16 bits give 4, and at 44100 Hz that makes a
    // byte rate of 176400. Integer division makes it 1 for 12-bit mono.
    const int blockAlign = layout.channels * layout.bitsPerSample / 8;
    out << tag << quint16(layout.channels) << quint32(layout.sampleRate)
        << quint32(layout.sampleRate * blockAlign) << quint16(blockAlign)
        << quint16(layout.bitsPerSample);
    return body;
}

QByteArray Riff(const QByteArray& chunks) {
    // The RIFF size covers the WAVE tag plus every chunk, padding included.
    return Chunk("RIFF", "WAVE" + chunks);
}

QByteArray PcmWav(const PcmLayout& layout, const QByteArray& pcm) {
    return Riff(Chunk("fmt ", FmtBody(1, layout)) + Chunk("data", pcm));
}

class WavFiles : public ::testing::Test {
protected:
    // Each call with the default name overwrites in.wav. The QFile closes when it leaves scope, so
    // the bytes are on disk before the path is returned.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("in.wav")) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QByteArray Read(const QString& path) {
        QString error;
        const auto sound = ReadWavAsChannelSound(path, &error);
        // On failure the reader's message goes into the test failure and an empty array is
        // returned, so the later checks still run.
        EXPECT_TRUE(sound) << error.toStdString();
        return sound.value_or(QByteArray());
    }

    // Removed with its contents when the fixture is destroyed, so every test starts from an empty
    // folder.
    QTemporaryDir dir_;
};

struct ToneCase {
    PcmLayout layout;
    double hz;
};

class WavToneConversion : public WavFiles, public ::testing::WithParamInterface<ToneCase> {};

// Half a second of a half-scale sine in every channel comes out as half a second at 8 kHz with
// the same pitch and half the full swing.
TEST_P(WavToneConversion, KeepsPitchDurationAndLevel) {
    const auto [layout, hz] = GetParam();
    // Half a second of input frames. At 44100 Hz that is 22050 frames, which at 8000 Hz should
    // become 4000 one-byte samples.
    const int frames = layout.sampleRate / 2;
    const QByteArray pcm = MakePcm(layout, frames, [&](int i, int) {
        return 0.5 * std::sin(2 * std::numbers::pi * hz * i / layout.sampleRate);
    });
    const QByteArray sound = Read(Write(PcmWav(layout, pcm)));

    // One sample of slack allows for rounding in the rate conversion. A half-scale input should
    // peak 64 away from the unsigned midpoint of 128.
    EXPECT_NEAR(sound.size(), 4000, 1);
    EXPECT_NEAR(test::ToneFrequency(sound), hz, hz * 0.01);
    EXPECT_NEAR(test::PeakAmplitude(sound), 64, 2);
}

// Rates above, at and below 8 kHz are covered, including 11025 and 6000, with all four widths and
// both channel counts. Every tone is under 4000 Hz, so it survives the drop to 8 kHz.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavToneConversion,
    ::testing::Values(ToneCase{{44100, 2, 16}, 440}, ToneCase{{8000, 1, 8}, 440},
                      ToneCase{{48000, 1, 24}, 1000}, ToneCase{{22050, 2, 32}, 300},
                      ToneCase{{11025, 2, 8}, 700}, ToneCase{{16000, 1, 16}, 2000},
                      ToneCase{{6000, 1, 16}, 250}));

TEST_F(WavFiles, SamplesMapOntoUnsigned8BitByHand) {
    struct Case {
        PcmLayout layout;
        QByteArray pcm;
        QByteArray expected;
    };
    const Case cases[] = {
        // 8 kHz mono 8-bit passes through unchanged.
        {{8000, 1, 8},
         QByteArray("\x00\x01\x80\xfe\xff", 5),
         QByteArray("\x00\x01\x80\xfe\xff", 5)},
        // 16-bit: 0, full positive (clamped), full negative, +half, -half.
        {{8000, 1, 16},
         QByteArray("\x00\x00\xff\x7f\x00\x80\x00\x40\x00\xc0", 10),
         QByteArray("\x80\xff\x00\xc0\x40", 5)},
        // 24-bit negatives are sign-extended.
        {{8000, 1, 24},
         QByteArray("\x00\x00\x80\x00\x00\x40\x00\x00\xe0", 9),
         QByteArray("\x00\xc0\x60", 3)},
        // 32-bit.
        {{8000, 1, 32},
         QByteArray("\x00\x00\x00\xc0\x00\x00\x00\x20", 8),
         QByteArray("\x40\xa0", 2)},
        // Stereo is the channels' mean: (+half, -half) is silence, (+half, +half) is +half.
        {{8000, 2, 16},
         QByteArray("\x00\x40\x00\xc0\x00\x40\x00\x40", 8),
         QByteArray("\x80\xc0", 2)},
        // Halving the rate keeps every other sample.
        {{16000, 1, 8}, QByteArray("\x10\x20\x30\x40\x50", 5), QByteArray("\x10\x30", 2)},
        // Doubling it interpolates halfway; the last sample repeats itself.
        {{4000, 1, 8}, QByteArray("\x10\x30", 2), QByteArray("\x10\x20\x30\x30", 4)},
    };
    for (const Case& c : cases) {
        // The cases run in one loop, so the trace names the layout of the case that failed.
        SCOPED_TRACE(testing::Message() << c.layout.sampleRate << " Hz, " << c.layout.channels
                                        << " ch, " << c.layout.bitsPerSample << " bit");
        EXPECT_EQ(Read(Write(PcmWav(c.layout, c.pcm))).toHex(), c.expected.toHex());
    }
}

TEST_F(WavFiles, FindsChunksAroundOthersAndTakesWhatAStreamingWriterLeft) {
    const PcmLayout layout{8000, 1, 8};
    // An odd-sized chunk before the format, padded to an even size as RIFF requires, and a data
    // size that promises more than the file holds.
    QByteArray data = Chunk("data", "\x40\x50\x60\x70");
    // Bytes 4 to 7 of the chunk are its size field. All ones promises more than the file holds,
    // and the reader must then take the data up to the end of the file.
    data.replace(4, 4, QByteArray("\xff\xff\xff\xff", 4));
    // A format tag of 0xFFFE with its extension block after the plain fields. The reader must
    // still use the 8-bit mono layout and pass the single data byte through.
    const QByteArray extensible = FmtBody(0xFFFE, layout) +
                                  QByteArray("\x16\x00\x08\x00\x04\x00\x00\x00\x01\x00", 10) +
                                  QByteArray(14, '\x11');
    EXPECT_EQ(Read(Write(Riff(Chunk("LIST", "abc") + Chunk("fmt ", FmtBody(1, layout)) + data))),
              QByteArray("\x40\x50\x60\x70"));
    EXPECT_EQ(Read(Write(Riff(Chunk("fmt ", extensible) + Chunk("data", "\x70")))),
              QByteArray("\x70"));
}

// Each error is the path, a colon and a space, then the reason. The "empty" case writes a
// zero-length file.
TEST_F(WavFiles, RefusesWhatItCannotPlayWithTheReason) {
    const PcmLayout mono8{8000, 1, 8};
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"not RIFF", "RIFX\x04\x00\x00\x00WAVE", "not a WAV file"},
        {"empty", "", "not a WAV file"},
        {"float samples", Riff(Chunk("fmt ", FmtBody(3, {8000, 1, 32})) + Chunk("data", "abcd")),
         "not integer PCM (format 3)"},
        {"12-bit", Riff(Chunk("fmt ", FmtBody(1, {8000, 1, 12})) + Chunk("data", "ab")),
         "12-bit samples are not supported"},
        {"no channels", Riff(Chunk("fmt ", FmtBody(1, {8000, 0, 8})) + Chunk("data", "ab")),
         "0 channels are not supported"},
        {"no rate", Riff(Chunk("fmt ", FmtBody(1, {0, 1, 8})) + Chunk("data", "ab")),
         "a rate of 0 Hz is not supported"},
        {"short format", Riff(Chunk("fmt ", "\x01\x00")), "the format chunk is too short"},
        {"data first", Riff(Chunk("data", "ab") + Chunk("fmt ", FmtBody(1, mono8))),
         "the sound data comes before its format"},
        {"no data", Riff(Chunk("fmt ", FmtBody(1, mono8))), "no sound data"},
        {"no format", Riff(Chunk("LIST", "abcd")), "no format chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.bytes);
        QString error;
        EXPECT_FALSE(ReadWavAsChannelSound(path, &error));
        EXPECT_EQ(error, path + ": " + c.reason);
    }
    // A missing file's reason comes from the system, so only the path prefix and a non-empty
    // reason are checked.
    QString error;
    const QString missing = dir_.filePath(QStringLiteral("missing.wav"));
    EXPECT_FALSE(ReadWavAsChannelSound(missing, &error));
    EXPECT_TRUE(error.startsWith(missing + ": ")) << error.toStdString();
    EXPECT_GT(error.size(), missing.size() + 2);
}

// Python's wave module reads the file as another program would: channels, width, rate, frames.
QString ReadWithPython(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, wave\n"
                                 "w = wave.open(sys.argv[1])\n"
                                 "print(w.getnchannels(), w.getsampwidth(), w.getframerate(),"
                                 " w.readframes(w.getnframes()).hex())"),
                  path});
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

TEST_F(WavFiles, WrittenFileIsValidAfterEveryAppend) {
    const QString path = dir_.filePath(QStringLiteral("out.wav"));
    ChannelWavWriter writer;
    QString error;
    ASSERT_TRUE(writer.Open(path, &error)) << error.toStdString();
    // Right after Open the file is already a readable WAV header. Each Append must leave it so
    // another reader sees every sample written so far, as mono one-byte samples at 8000 Hz.
    EXPECT_EQ(ReadWithPython(path), QStringLiteral("1 1 8000"));
    ASSERT_TRUE(writer.Append("\x01\x80\xff", &error));
    EXPECT_EQ(ReadWithPython(path), QStringLiteral("1 1 8000 0180ff"));
    ASSERT_TRUE(writer.Append(QByteArray("\x7f\x00", 2), &error));
    EXPECT_EQ(ReadWithPython(path), QStringLiteral("1 1 8000 0180ff7f00"));
    // Our own reader agrees.
    EXPECT_EQ(Read(path), QByteArray("\x01\x80\xff\x7f\x00", 5));
}

TEST_F(WavFiles, WriterReportsAFileItCannotCreate) {
    ChannelWavWriter writer;
    QString error;
    const QString path = dir_.filePath(QStringLiteral("no/such/folder/out.wav"));
    EXPECT_FALSE(writer.Open(path, &error));
    // The failure leaves the writer closed and puts the path before the reason.
    EXPECT_TRUE(error.startsWith(path + ": ")) << error.toStdString();
    EXPECT_FALSE(writer.IsOpen());
}

} // namespace
} // namespace kestrel::media
