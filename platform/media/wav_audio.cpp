// The file-fed microphone and the WAV-writing speaker.
#include "platform/media/audio_format.h"
#include "platform/media/audio_port.h"
#include "platform/media/wav.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtDebug>
#include <mutex>
#include <optional>

namespace kestrel::media {

namespace {

// Reported for a file that cannot be used, as a device that cannot be opened would be.
constexpr unsigned kUnusableFile = 1;

class WavFileMicrophone : public AudioInput {
public:
    explicit WavFileMicrophone(QString path) : path_(std::move(path)) {
        blockTimer_.setSingleShot(true);
        blockTimer_.setTimerType(Qt::PreciseTimer);
        connect(&blockTimer_, &QTimer::timeout, this, &WavFileMicrophone::DeliverDueBlocks);
    }

    bool Start(int blockBytes, DeviceError* error) override {
        Stop();
        if (!sound_) {
            QString reason;
            sound_ = ReadWavAsChannelSound(path_, &reason);
            if (!sound_) {
                *error = {kUnusableFile, reason};
                return false;
            }
        }
        blockBytes_ = std::max(1, blockBytes);
        blocksDelivered_ = 0;
        running_ = true;
        sinceStart_.start();
        ScheduleNextBlock();
        return true;
    }

    void Stop() override {
        running_ = false;
        blockTimer_.stop();
    }

private:
    // Milliseconds from the start until block `index` (counting from 0) has been "recorded".
    qint64 BlockDueMs(qint64 index) const {
        const qint64 bytes = (index + 1) * blockBytes_;
        return (bytes * 1000 + kSampleRate - 1) / kSampleRate;
    }

    void ScheduleNextBlock() {
        blockTimer_.start(
            int(std::max<qint64>(0, BlockDueMs(blocksDelivered_) - sinceStart_.elapsed())));
    }

    // Delivers every block whose time has come, so a late timer never slows the pace down.
    void DeliverDueBlocks() {
        while (running_ && BlockDueMs(blocksDelivered_) <= sinceStart_.elapsed()) {
            const qint64 from = blocksDelivered_ * blockBytes_;
            QByteArray block =
                from < sound_->size() ? sound_->mid(from, blockBytes_) : QByteArray();
            block.append(blockBytes_ - block.size(), char(kSilenceSample));
            ++blocksDelivered_;
            // A receiver may stop recording from its slot; nothing follows then.
            emit blockRecorded(block);
        }
        if (running_)
            ScheduleNextBlock();
    }

    QString path_;
    std::optional<QByteArray> sound_;
    int blockBytes_ = kDefaultBlockBytes;
    qint64 blocksDelivered_ = 0;
    bool running_ = false;
    QElapsedTimer sinceStart_;
    QTimer blockTimer_;
};

// One file for all speakers a factory makes: the first Start creates it and later speakers
// (a new one comes with every audio connection) carry on writing it, so nothing played is lost.
struct SharedWavFile {
    explicit SharedWavFile(QString path) : path(std::move(path)) {}

    const QString path;
    std::mutex mutex;
    ChannelWavWriter writer;
};

class WavFileSpeaker : public AudioOutput {
public:
    WavFileSpeaker(std::shared_ptr<SharedWavFile> file, std::unique_ptr<AudioOutput> device)
        : file_(std::move(file)), device_(std::move(device)) {}
    ~WavFileSpeaker() override { Stop(); }

    bool Start(int bufferBytes, DeviceError* error) override {
        Stop();
        {
            std::lock_guard lock(file_->mutex);
            QString reason;
            if (!file_->writer.IsOpen() && !file_->writer.Open(file_->path, &reason)) {
                *error = {kUnusableFile, reason};
                return false;
            }
        }
        if (device_ && !device_->Start(bufferBytes, error))
            return false;
        bufferBytes_ = bufferBytes;
        running_ = true;
        return true;
    }

    void Play(const QByteArray& samples) override {
        if (!running_)
            return;
        {
            std::lock_guard lock(file_->mutex);
            QString reason;
            if (!file_->writer.Append(samples, &reason) && !writeFailed_) {
                writeFailed_ = true;
                qWarning().noquote() << "Sound not written:" << reason;
            }
        }
        if (device_)
            device_->Play(samples);
    }

    // The file takes everything at once; only a device beside it can be full.
    int BytesFree() const override {
        if (!running_)
            return 0;
        return device_ ? device_->BytesFree() : bufferBytes_;
    }

    // The file keeps the sound as it came; only the device plays it louder or softer.
    void SetVolume(double volume) override {
        if (device_)
            device_->SetVolume(volume);
    }

    void Stop() override {
        running_ = false;
        if (device_)
            device_->Stop();
    }

private:
    std::shared_ptr<SharedWavFile> file_;
    std::unique_ptr<AudioOutput> device_;
    int bufferBytes_ = 0;
    bool running_ = false;
    bool writeFailed_ = false;
};

} // namespace

AudioInputFactory WavFileInput(QString path) {
    return [path] { return std::make_unique<WavFileMicrophone>(path); };
}

AudioOutputFactory WavFileOutput(QString path, AudioOutputFactory alsoPlay) {
    auto file = std::make_shared<SharedWavFile>(std::move(path));
    return [file, alsoPlay] {
        return std::make_unique<WavFileSpeaker>(file, alsoPlay ? alsoPlay() : nullptr);
    };
}

} // namespace kestrel::media
