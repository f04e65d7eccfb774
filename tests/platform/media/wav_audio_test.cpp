// The file-fed microphone and the WAV-writing speaker as the recorder and the player use them.
#include "platform/media/audio_format.h"
#include "platform/media/audio_port.h"
#include "platform/media/wav.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::media {
namespace {

using test::WaitUntil;

// Writes a header from ChannelWavHeader, given the samples' byte count, then the samples into
// mic.wav in the temporary directory, and returns that path for WavFileInput; each call reuses the
// same file name.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& samples) {
    QFile file(dir.filePath(QStringLiteral("mic.wav")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ChannelWavHeader(std::uint32_t(samples.size())) + samples);
    return file.fileName();
}

// One delivered block and the milliseconds on the RecordedBlocks clock when it arrived.
struct Arrival {
    QByteArray block;
    qint64 ms;
};

// Blocks a microphone delivers, with their time since the recorder asked.
struct RecordedBlocks {
    // The lambda captures this, so the object must stay in place and alive while the input can
    // still emit. The clock starts at construction, so the tests build it just before Start.
    explicit RecordedBlocks(AudioInput& input) {
        QObject::connect(&input, &AudioInput::blockRecorded, [this](const QByteArray& block) {
            list.push_back({block, clock.elapsed()});
        });
        clock.start();
    }
    // Concatenates the blocks in arrival order, giving the whole recorded stream.
    QByteArray Joined() const {
        QByteArray all;
        for (const Arrival& a : list)
            all += a.block;
        return all;
    }

    std::vector<Arrival> list;
    QElapsedTimer clock;
};

TEST(WavFileInput, PlaysTheFileAtRealPaceThenSilenceAndFromItsStartAgain) {
    QTemporaryDir dir;
    QByteArray sound;
    // A 0 to 99 ramp repeated four times: 400 bytes whose order shows up if blocks are cut or
    // reordered.
    for (int i = 0; i < 400; ++i)
        sound += char(i % 100);
    auto microphone = WavFileInput(WriteFile(dir, sound))();
    RecordedBlocks recorded(*microphone);
    DeviceError error;
    ASSERT_TRUE(microphone->Start(kLowLatencyBlockBytes, &error)) << error.text.toStdString();

    ASSERT_TRUE(WaitUntil([&] { return recorded.list.size() >= 8; }));
    // Checks every block that arrived, which may be more than the eight waited for.
    for (size_t i = 0; i < recorded.list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded.list[i].block.size(), kLowLatencyBlockBytes);
        // Block i holds the sound of 20 ms times i + 1: it cannot exist any earlier.
        EXPECT_GE(recorded.list[i].ms, qint64(i + 1) * 20);
    }
    // The eight blocks open with the file's 400 bytes; once the file runs out, the rest is
    // kSilenceSample.
    const QByteArray expected =
        sound + QByteArray(8 * kLowLatencyBlockBytes - 400, char(kSilenceSample));
    EXPECT_EQ(recorded.Joined().left(expected.size()), expected);

    microphone->Stop();
    const size_t afterStop = recorded.list.size();
    // Cleared so the restart's first block is the first entry; afterStop keeps the count from the
    // first run.
    recorded.list.clear();
    // The restart asks for a different block size, so the size check below shows that each Start
    // sets its own block size.
    ASSERT_TRUE(microphone->Start(kDefaultBlockBytes, &error));
    ASSERT_TRUE(WaitUntil([&] { return !recorded.list.empty(); }));
    EXPECT_GT(afterStop, 0u);
    // After Stop and Start, playback begins again at the file's first byte.
    EXPECT_EQ(recorded.list.front().block.left(400), sound);
    EXPECT_EQ(recorded.list.front().block.size(), kDefaultBlockBytes);
}

TEST(WavFileInput, StopsDeliveringWhenStoppedFromTheBlockItself) {
    QTemporaryDir dir;
    auto microphone = WavFileInput(WriteFile(dir, QByteArray(4000, 'a')))();
    int blocks = 0;
    QObject::connect(microphone.get(), &AudioInput::blockRecorded, [&] {
        ++blocks;
        // Stop is called inside the blockRecorded handler itself; no further block may follow.
        microphone->Stop();
    });
    DeviceError error;
    ASSERT_TRUE(microphone->Start(kLowLatencyBlockBytes, &error));
    ASSERT_TRUE(WaitUntil([&] { return blocks > 0; }));
    // Five blocks' worth of time: a microphone still running would have sent more by now.
    WaitUntil([&] { return blocks > 1; }, 100);
    EXPECT_EQ(blocks, 1);
}

TEST(WavFileInput, AFileThatCannotBeReadFailsStartWithTheReason) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    auto microphone = WavFileInput(missing)();
    DeviceError error;
    EXPECT_FALSE(microphone->Start(kDefaultBlockBytes, &error));
    EXPECT_NE(error.code, 0u);
    // The error text starts with the path and ": ", so a user can tell which file failed.
    EXPECT_TRUE(error.text.startsWith(missing + ": ")) << error.text.toStdString();
}

// A device that keeps what it is asked to do, standing in for the sound card.
class KeptOutput : public AudioOutput {
public:
    // Shared by the test and every KeptOutput the factory makes, so it builds up across speakers.
    // A volume of -1 means SetVolume was never called.
    struct Log {
        QByteArray played;
        double volume = -1;
        int starts = 0;
        bool refuseStart = false;
    };
    explicit KeptOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool Start(int, DeviceError* error) override {
        // Lets a test make the device fail with code 0x20 and "device busy", which the wrapper
        // must pass on unchanged.
        if (log_->refuseStart) {
            *error = {0x20, QStringLiteral("device busy")};
            return false;
        }
        ++log_->starts;
        return true;
    }
    void Play(const QByteArray& samples) override { log_->played += samples; }
    // Always reports a full queue's worth of room, so this device never drops sound.
    int BytesFree() const override { return kMaxPlaybackQueueBytes; }
    void SetVolume(double volume) override { log_->volume = volume; }
    void Stop() override {}

private:
    std::shared_ptr<Log> log_;
};

QByteArray FileSound(const QString& path) {
    QString error;
    // On a read failure it returns a marked string with the reason, so a failed EXPECT_EQ shows
    // why.
    return ReadWavAsChannelSound(path, &error).value_or("unreadable: " + error.toUtf8());
}

TEST(WavFileOutput, KeepsEverythingPlayedAcrossSpeakersAndAlsoPlaysIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heard.wav"));
    auto log = std::make_shared<KeptOutput::Log>();
    const AudioOutputFactory factory =
        WavFileOutput(path, [log] { return std::make_unique<KeptOutput>(log); });

    DeviceError error;
    auto first = factory();
    ASSERT_TRUE(first->Start(kMaxPlaybackQueueBytes, &error)) << error.text.toStdString();
    first->Play("\x10\x20");
    first->SetVolume(0.5);
    first->Play("\x30");
    // The file is read while the speaker is still running, so the played bytes must already be on
    // disk.
    EXPECT_EQ(FileSound(path), QByteArray("\x10\x20\x30"));
    first->Stop();
    // Destroys the first speaker before the factory makes the second; the file must carry on past
    // this.
    first.reset();

    // The next audio connection brings a new speaker; the file carries on.
    auto second = factory();
    ASSERT_TRUE(second->Start(kMaxPlaybackQueueBytes, &error));
    second->Play("\x40");
    EXPECT_EQ(FileSound(path), QByteArray("\x10\x20\x30\x40"));
    EXPECT_EQ(log->played, QByteArray("\x10\x20\x30\x40"));
    // The log is shared, so this only shows that nothing changed the volume after the first
    // speaker set 0.5.
    EXPECT_EQ(log->volume, 0.5);
    EXPECT_EQ(log->starts, 2);
}

TEST(WavFileOutput, NothingIsWrittenOutsideStartAndStop) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heard.wav"));
    auto speaker = WavFileOutput(path)();
    // Played before Start: the file must not even be created.
    speaker->Play("\x01");
    EXPECT_FALSE(QFile::exists(path));
    DeviceError error;
    ASSERT_TRUE(speaker->Start(kDefaultBlockBytes, &error));
    speaker->Play("\x02");
    speaker->Stop();
    // Played after Stop: the file must keep only the byte played between the two calls.
    speaker->Play("\x03");
    EXPECT_EQ(FileSound(path), QByteArray("\x02"));
}

TEST(WavFileOutput, StartFailsWhenTheFileOrTheDeviceFails) {
    QTemporaryDir dir;
    DeviceError error;
    // The folder does not exist, so opening the file fails. The error names the path.
    const QString unwritable = dir.filePath(QStringLiteral("no/folder/heard.wav"));
    EXPECT_FALSE(WavFileOutput(unwritable)()->Start(kDefaultBlockBytes, &error));
    EXPECT_TRUE(error.text.startsWith(unwritable + ": ")) << error.text.toStdString();
    EXPECT_NE(error.code, 0u);

    auto log = std::make_shared<KeptOutput::Log>();
    log->refuseStart = true;
    // The file can be written here, so the failure comes only from the inner device.
    auto speaker = WavFileOutput(dir.filePath(QStringLiteral("heard.wav")),
                                 [log] { return std::make_unique<KeptOutput>(log); })();
    EXPECT_FALSE(speaker->Start(kDefaultBlockBytes, &error));
    EXPECT_EQ(error.code, 0x20u);
    EXPECT_EQ(error.text, QStringLiteral("device busy"));
}

} // namespace
} // namespace kestrel::media
