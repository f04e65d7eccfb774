// The microphone and speaker through Qt Multimedia (PulseAudio on Linux).
#include "platform/media/audio_format.h"
#include "platform/media/audio_port.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

namespace kestrel::media {

namespace {

// What the speaker hands PulseAudio at a time (40 ms): its buffer is the delay it adds, and the
// rest of the room a caller asks for is kept here until the device takes it.
constexpr int kMostDeviceBufferBytes = 320;
// The smallest piece the microphone is asked to hand over (5 ms), so that small blocks do not
// cost a wake-up per few samples.
constexpr int kLeastMicrophoneFragmentBytes = 40;

QAudioFormat ChannelFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::UInt8);
    return format;
}

QString ErrorText(QAudio::Error error) {
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the sound device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the sound device stopped taking or giving sound");
    case QAudio::UnderrunError:
        return QStringLiteral("the sound device ran out of sound");
    case QAudio::FatalError:
        return QStringLiteral("the sound system failed");
    }
    return QStringLiteral("unknown sound device error");
}

// The device with `id`, the default one for an empty id; a null device when there is none, with
// the reason.
QAudioDevice FindDevice(const QList<QAudioDevice>& devices, const QAudioDevice& fallback,
                        const QByteArray& id, const char* kind, DeviceError* error) {
    QAudioDevice found = fallback;
    if (!id.isEmpty()) {
        found = {};
        for (const QAudioDevice& device : devices)
            if (device.id() == id)
                found = device;
    }
    if (found.isNull()) {
        *error = {QAudio::OpenError, id.isEmpty()
                                         ? QStringLiteral("there is no sound %1 device").arg(kind)
                                         : QStringLiteral("there is no sound %1 device \"%2\"")
                                               .arg(kind, QString::fromUtf8(id))};
    } else if (!found.isFormatSupported(ChannelFormat())) {
        *error = {
            QAudio::OpenError,
            QStringLiteral("the sound %1 device \"%2\" does not take 8000 Hz mono 8-bit sound")
                .arg(kind, found.description())};
        found = {};
    }
    return found;
}

std::vector<AudioDeviceInfo> DeviceInfos(const QList<QAudioDevice>& devices) {
    std::vector<AudioDeviceInfo> infos;
    for (const QAudioDevice& device : devices)
        infos.push_back({device.id(), device.description()});
    return infos;
}

class QtMicrophone : public AudioInput {
public:
    explicit QtMicrophone(QByteArray deviceId) : deviceId_(std::move(deviceId)) {}
    ~QtMicrophone() override { Stop(); }

    bool Start(int blockBytes, DeviceError* error) override {
        Stop();
        const QAudioDevice device =
            FindDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceId_,
                       "input", error);
        if (device.isNull())
            return false;
        blockBytes_ = std::max(1, blockBytes);
        source_ = std::make_unique<QAudioSource>(device, ChannelFormat());
        // The device hands over a quarter block at a time: a block then leaves at most a
        // quarter block after its last sample, however the device's fragments fall on it.
        source_->setBufferSize(std::max(kLeastMicrophoneFragmentBytes, blockBytes_ / 4));
        QIODevice* recorded = source_->start();
        if (!recorded || source_->error() != QAudio::NoError) {
            *error = {unsigned(source_->error()), ErrorText(source_->error())};
            source_.reset();
            return false;
        }
        connect(recorded, &QIODevice::readyRead, this, [this, recorded] { Collect(recorded); });
        return true;
    }

    void Stop() override {
        if (!source_)
            return;
        source_->stop();
        source_.reset();
        pending_.clear();
    }

private:
    void Collect(QIODevice* recorded) {
        pending_ += recorded->readAll();
        qsizetype taken = 0;
        while (source_ && pending_.size() - taken >= blockBytes_) {
            const QByteArray block = pending_.mid(taken, blockBytes_);
            taken += blockBytes_;
            // A receiver may stop recording from its slot; nothing follows then.
            emit blockRecorded(block);
        }
        if (source_)
            pending_.remove(0, taken);
    }

    QByteArray deviceId_;
    std::unique_ptr<QAudioSource> source_;
    QByteArray pending_;
    int blockBytes_ = kDefaultBlockBytes;
};

class QtSpeaker : public AudioOutput {
public:
    explicit QtSpeaker(QByteArray deviceId) : deviceId_(std::move(deviceId)) {
        feedTimer_.setTimerType(Qt::PreciseTimer);
        connect(&feedTimer_, &QTimer::timeout, this, &QtSpeaker::Feed);
    }
    ~QtSpeaker() override { Stop(); }

    bool Start(int bufferBytes, DeviceError* error) override {
        Stop();
        const QAudioDevice device =
            FindDevice(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(),
                       deviceId_, "output", error);
        if (device.isNull())
            return false;
        sink_ = std::make_unique<QAudioSink>(device, ChannelFormat());
        sink_->setBufferSize(std::clamp(bufferBytes, 1, kMostDeviceBufferBytes));
        sink_->setVolume(volume_);
        device_ = sink_->start();
        if (!device_ || sink_->error() != QAudio::NoError) {
            *error = {unsigned(sink_->error()), ErrorText(sink_->error())};
            sink_.reset();
            device_ = nullptr;
            return false;
        }
        roomBytes_ = std::max(1, bufferBytes);
        // Top the device up a few times per buffer it holds.
        feedTimer_.setInterval(
            std::clamp(int(sink_->bufferSize()) * 1000 / kSampleRate / 4, 2, 20));
        return true;
    }

    void Play(const QByteArray& samples) override {
        if (!device_)
            return;
        queued_ += samples;
        // A full device drops the oldest sound, as a late listener would rather hear the latest.
        if (queued_.size() > roomBytes_)
            queued_.remove(0, queued_.size() - roomBytes_);
        Feed();
    }

    // Only what the device itself takes now: sound kept here would wait out of sight of the
    // player, which trims a standing backlog from its own queue.
    int BytesFree() const override {
        return device_ ? std::max(0, int(sink_->bytesFree()) - int(queued_.size())) : 0;
    }

    void SetVolume(double volume) override {
        volume_ = std::clamp(volume, 0.0, 1.0);
        if (sink_)
            sink_->setVolume(volume_);
    }

    void Stop() override {
        feedTimer_.stop();
        queued_.clear();
        device_ = nullptr;
        if (!sink_)
            return;
        sink_->reset();
        sink_.reset();
    }

private:
    // Hands the device what it has room for; the rest waits for the next tick. PulseAudio starts
    // a stream only once its buffer is full, so the end of a burst is followed by enough silence
    // to fill it: otherwise a short burst, or the last block of one, would never be heard.
    void Feed() {
        if (!device_)
            return;
        const qint64 room = std::min<qint64>(sink_->bytesFree(), queued_.size());
        const qint64 written = room > 0 ? device_->write(queued_.constData(), room) : 0;
        if (written > 0)
            queued_.remove(0, written);
        if (!queued_.isEmpty()) {
            if (!feedTimer_.isActive())
                feedTimer_.start();
            return;
        }
        feedTimer_.stop();
        if (written > 0 && sink_->bytesFree() > 0)
            device_->write(QByteArray(sink_->bytesFree(), char(kSilenceSample)));
    }

    QByteArray deviceId_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* device_ = nullptr;
    QByteArray queued_;
    int roomBytes_ = kMaxPlaybackQueueBytes;
    QTimer feedTimer_;
    double volume_ = 1.0;
};

} // namespace

std::vector<AudioDeviceInfo> AudioInputDevices() {
    return DeviceInfos(QMediaDevices::audioInputs());
}

std::vector<AudioDeviceInfo> AudioOutputDevices() {
    return DeviceInfos(QMediaDevices::audioOutputs());
}

AudioInputFactory QtAudioInput(QByteArray deviceId) {
    return [deviceId] { return std::make_unique<QtMicrophone>(deviceId); };
}

AudioOutputFactory QtAudioOutput(QByteArray deviceId) {
    return [deviceId] { return std::make_unique<QtSpeaker>(deviceId); };
}

} // namespace kestrel::media
