// The Qt Multimedia microphone and speaker on a private PulseAudio daemon: what the speaker
// plays into the null sink comes back from its monitor, and the pipe source is a microphone.
#include "platform/media/audio_format.h"
#include "platform/media/audio_port.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/tone.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace kestrel::media {
namespace {

using test::PulseDaemon;
using test::WaitUntil;

class QtAudio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse_.Running()) << pulse_.Error().toStdString();
        ASSERT_TRUE(pulse_.Error().isEmpty()) << pulse_.Error().toStdString();
    }

    // Records from `source` until `done` holds for what came so far.
    struct Recording {
        std::unique_ptr<AudioInput> input;
        QByteArray samples;
        std::vector<int> blockSizes;
    };
    std::unique_ptr<Recording> Record(const char* source, int blockBytes) {
        auto recording = std::make_unique<Recording>();
        recording->input = QtAudioInput(source)();
        QObject::connect(recording->input.get(), &AudioInput::blockRecorded,
                         [r = recording.get()](const QByteArray& block) {
                             r->samples += block;
                             r->blockSizes.push_back(int(block.size()));
                         });
        DeviceError error;
        EXPECT_TRUE(recording->input->Start(blockBytes, &error))
            << std::hex << error.code << " " << error.text.toStdString();
        return recording;
    }

    PulseDaemon& pulse_ = PulseDaemon::Instance();
};

bool Lists(const std::vector<AudioDeviceInfo>& devices, const char* id) {
    return std::any_of(devices.begin(), devices.end(),
                       [id](const AudioDeviceInfo& d) { return d.id == id; });
}

TEST_F(QtAudio, ListsTheDaemonsDevices) {
    EXPECT_TRUE(Lists(AudioOutputDevices(), PulseDaemon::kNullSink));
    EXPECT_TRUE(Lists(AudioInputDevices(), PulseDaemon::kLoopSource));
    EXPECT_TRUE(Lists(AudioInputDevices(), PulseDaemon::kPipeSource));
}

struct LoopCase {
    double hz;
    double volume;
    int bufferBytes;
    int blockBytes;
};

class QtAudioLoop : public QtAudio, public ::testing::WithParamInterface<LoopCase> {};

// A tone played into the null sink is recorded back from its monitor with its pitch, at the
// level the stream's volume sets, in whole blocks of the size asked for.
TEST_P(QtAudioLoop, PlayedToneComesBackFromTheMonitor) {
    const auto [hz, volume, bufferBytes, blockBytes] = GetParam();
    auto recording = Record(PulseDaemon::kLoopSource, blockBytes);
    auto speaker = QtAudioOutput(PulseDaemon::kNullSink)();
    DeviceError error;
    ASSERT_TRUE(speaker->Start(bufferBytes, &error)) << error.text.toStdString();
    speaker->SetVolume(volume);
    // Played in the pieces the network brings them in.
    const QByteArray tone = test::ToneSamples(hz, 1.0, 100);
    for (int at = 0; at < tone.size(); at += kDefaultBlockBytes)
        speaker->Play(tone.mid(at, kDefaultBlockBytes));

    // The tone is over once silence follows it again.
    ASSERT_TRUE(WaitUntil([&] {
        const QByteArray sounded = test::SoundedPart(recording->samples);
        return !sounded.isEmpty() && recording->samples.indexOf(sounded) + sounded.size() + 800 <
                                         recording->samples.size();
    })) << "recorded "
        << recording->samples.size() << " bytes";
    recording->input->Stop();
    speaker->Stop();

    const QByteArray sounded = test::SoundedPart(recording->samples);
    // All of it, give or take the quiet edges of a sine and a volume change settling (20 ms).
    EXPECT_NEAR(sounded.size(), tone.size(), 160);
    EXPECT_NEAR(test::ToneFrequency(sounded), hz, hz * 0.01);
    EXPECT_NEAR(test::PeakAmplitude(sounded), 100 * volume, 3);
    for (int size : recording->blockSizes)
        EXPECT_EQ(size, blockBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, QtAudioLoop,
    ::testing::Values(LoopCase{440, 1.0, kMaxPlaybackQueueBytes, kDefaultBlockBytes},
                      LoopCase{1000, 0.5, kSampleRate, kLowLatencyBlockBytes}));

// Sound beyond the room the player asked for drops the oldest: the listener hears the latest.
TEST_F(QtAudio, AFullSpeakerDropsTheOldestSound) {
    auto recording = Record(PulseDaemon::kLoopSource, kDefaultBlockBytes);
    auto speaker = QtAudioOutput(PulseDaemon::kNullSink)();
    DeviceError error;
    ASSERT_TRUE(speaker->Start(4000, &error)) << error.text.toStdString();
    speaker->Play(test::ToneSamples(400, 0.5, 100));
    speaker->Play(test::ToneSamples(1000, 0.5, 100));

    ASSERT_TRUE(WaitUntil([&] { return test::SoundedPart(recording->samples).size() >= 4000; }));
    // Whatever the device took at once (at most 40 ms) and then the whole later tone.
    ASSERT_TRUE(WaitUntil([&] {
        return recording->samples.size() >
               recording->samples.indexOf(test::SoundedPart(recording->samples)) + 4800;
    }));
    const QByteArray sounded = test::SoundedPart(recording->samples);
    EXPECT_LE(sounded.size(), 4000 + 320);
    EXPECT_NEAR(test::ToneFrequency(sounded.right(3600)), 1000, 10);
}

TEST_F(QtAudio, PipeSourceIsAMicrophone) {
    auto recording = Record(PulseDaemon::kPipeSource, kLowLatencyBlockBytes);
    const QByteArray tone = test::ToneSamples(750, 0.5, 90);
    ASSERT_TRUE(pulse_.FeedMicrophone(tone));
    ASSERT_TRUE(WaitUntil([&] {
        return test::SoundedPart(recording->samples).size() >= tone.size() - 16;
    })) << "recorded "
        << recording->samples.size() << " bytes";
    const QByteArray sounded = test::SoundedPart(recording->samples);
    EXPECT_NEAR(test::ToneFrequency(sounded), 750, 7.5);
    EXPECT_NEAR(test::PeakAmplitude(sounded), 90, 2);
}

TEST_F(QtAudio, UnknownDevicesFailStartWithTheirName) {
    DeviceError error;
    EXPECT_FALSE(QtAudioInput("nowhere")()->Start(kDefaultBlockBytes, &error));
    EXPECT_TRUE(error.text.contains(QStringLiteral("\"nowhere\""))) << error.text.toStdString();
    EXPECT_NE(error.code, 0u);
    auto speaker = QtAudioOutput("nowhere")();
    EXPECT_FALSE(speaker->Start(kDefaultBlockBytes, &error));
    EXPECT_TRUE(error.text.contains(QStringLiteral("\"nowhere\""))) << error.text.toStdString();
    speaker->Play("\x01\x02");
    speaker->Stop();
}

// Qt keeps the PulseAudio connection it made first, so this needs a process that has not met
// the test daemon; ctest gives every test one.
TEST(QtAudioWithoutDaemon, ListsNothingAndFailsCleanly) {
    if (PulseDaemon::StartedInThisProcess())
        GTEST_SKIP() << "this process already talks to a PulseAudio daemon; run the test alone";
    qputenv("PULSE_SERVER", "unix:/nonexistent/kestrel-test/native");
    EXPECT_TRUE(AudioInputDevices().empty());
    EXPECT_TRUE(AudioOutputDevices().empty());

    DeviceError error;
    auto microphone = QtAudioInput({})();
    EXPECT_FALSE(microphone->Start(kDefaultBlockBytes, &error));
    EXPECT_NE(error.code, 0u);
    EXPECT_FALSE(error.text.isEmpty());
    microphone->Stop();

    error = {};
    auto speaker = QtAudioOutput({})();
    EXPECT_FALSE(speaker->Start(kMaxPlaybackQueueBytes, &error));
    EXPECT_NE(error.code, 0u);
    EXPECT_FALSE(error.text.isEmpty());
    speaker->Play(QByteArray(800, char(kSilenceSample)));
    speaker->SetVolume(0.5);
    speaker->Stop();
}

} // namespace
} // namespace kestrel::media
