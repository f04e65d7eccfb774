// Doubles of the media devices and codecs that behave as the real ones do: a microphone that
// delivers blocks of at most the size asked on its own thread while started, a speaker whose
// buffer fills until it plays, a camera that streams frames only while started, and a coder whose
// pictures start with H.263 picture start codes. Rigs shared with the test count what the
// engine opened and let the test speak, stall playback and capture.
#pragma once

#include "engine/media/media_devices.h"
#include "platform/media/video_frame.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel::test {

// Devices open at once, and the most that ever were.
class DeviceCount {
public:
    void Opened() {
        std::lock_guard lock(mutex_);
        ++opens_;
        ++open_;
        maxOpen_ = std::max(maxOpen_, open_);
    }
    void Closed() {
        std::lock_guard lock(mutex_);
        --open_;
        ++closes_;
    }
    int open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    int closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    int maxOpen() const {
        std::lock_guard lock(mutex_);
        return maxOpen_;
    }

private:
    mutable std::mutex mutex_;
    int open_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    int maxOpen_ = 0;
};

class FakeMicrophone;

class MicrophoneRig : public DeviceCount {
public:
    // The next Start fails with this (code 0: it succeeds).
    std::atomic<unsigned> failCode = 0;
    std::atomic<int> blockBytes = 0; // as the last Start asked
    std::vector<QThread*> threads;   // where each microphone was made

    media::AudioInputFactory Factory();

    // The open microphone records `samples` (in blocks of at most the size asked) on its thread;
    // what the recorder made of them is then delivered on this thread. False when none is open.
    bool Speak(const QByteArray& samples) {
        if (!Record(samples))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }
    // As Speak, but what the recorder handed on stays queued for this thread's event loop.
    bool Record(const QByteArray& samples);
    bool WaitOpen() {
        return WaitUntil([this] { return open() == 1; });
    }

    void Register(FakeMicrophone* microphone, QThread* thread) {
        std::lock_guard lock(mutex_);
        live_ = microphone;
        threads.push_back(thread);
    }
    void Unregister(FakeMicrophone* microphone) {
        std::lock_guard lock(mutex_);
        if (live_ == microphone)
            live_ = nullptr;
    }

private:
    std::mutex mutex_;
    FakeMicrophone* live_ = nullptr;
};

class FakeMicrophone : public media::AudioInput {
public:
    explicit FakeMicrophone(MicrophoneRig& rig) : rig_(rig) {}
    ~FakeMicrophone() override { Stop(); }

    bool Start(int blockBytes, media::DeviceError* error) override {
        if (const unsigned code = rig_.failCode) {
            *error = {code, QStringLiteral("device busy")};
            return false;
        }
        rig_.blockBytes = blockBytes;
        blockBytes_ = blockBytes;
        started_ = true;
        rig_.Opened();
        rig_.Register(this, QThread::currentThread());
        return true;
    }
    void Stop() override {
        if (!std::exchange(started_, false))
            return;
        rig_.Unregister(this);
        rig_.Closed();
    }
    void Deliver(const QByteArray& samples) {
        for (qsizetype at = 0; started_ && at < samples.size(); at += blockBytes_)
            emit blockRecorded(samples.mid(at, blockBytes_));
    }

private:
    MicrophoneRig& rig_;
    int blockBytes_ = 0;
    bool started_ = false;
};

inline media::AudioInputFactory MicrophoneRig::Factory() {
    return [this] { return std::make_unique<FakeMicrophone>(*this); };
}

inline bool MicrophoneRig::Record(const QByteArray& samples) {
    FakeMicrophone* microphone = nullptr;
    {
        std::lock_guard lock(mutex_);
        microphone = live_;
    }
    // Only this thread ends recorders, so the microphone outlives the call.
    if (!microphone)
        return false;
    QMetaObject::invokeMethod(
        microphone, [microphone, samples] { microphone->Deliver(samples); },
        Qt::BlockingQueuedConnection);
    return true;
}

class FakeSpeaker;

class SpeakerRig : public DeviceCount {
public:
    std::atomic<unsigned> failCode = 0;
    std::atomic<int> bufferBytes = 0; // as the last Start asked

    media::AudioOutputFactory Factory();

    // A stalled speaker keeps what it was given in its buffer and plays none of it.
    void Stall() {
        std::lock_guard lock(mutex_);
        stalled_ = true;
    }
    // The stalled speaker plays the oldest `bytes` of its buffer, making room for as many.
    void PlayBuffered(int bytes) {
        std::lock_guard lock(mutex_);
        played_ += buffered_.left(bytes);
        buffered_.remove(0, std::min<qsizetype>(bytes, buffered_.size()));
    }
    // Plays what the buffer holds and from then on everything at once.
    void Resume() {
        std::lock_guard lock(mutex_);
        stalled_ = false;
        played_ += buffered_;
        buffered_.clear();
    }
    QByteArray Played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }
    double volume() const {
        std::lock_guard lock(mutex_);
        return volume_;
    }
    // Returns once the open speaker's thread handled everything posted to it before.
    void Sync();

    void Take(const QByteArray& samples) {
        std::lock_guard lock(mutex_);
        (stalled_ ? buffered_ : played_) += samples;
    }
    int Buffered() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(buffered_.size());
    }
    void SetVolume(double volume) {
        std::lock_guard lock(mutex_);
        volume_ = volume;
    }
    void SetLive(FakeSpeaker* speaker) {
        std::lock_guard lock(mutex_);
        live_ = speaker;
    }

private:
    mutable std::mutex mutex_;
    bool stalled_ = false;
    QByteArray buffered_;
    QByteArray played_;
    double volume_ = 0;
    FakeSpeaker* live_ = nullptr;
};

class FakeSpeaker : public media::AudioOutput {
public:
    explicit FakeSpeaker(SpeakerRig& rig) : rig_(rig) {}
    ~FakeSpeaker() override { Stop(); }

    bool Start(int bufferBytes, media::DeviceError* error) override {
        if (const unsigned code = rig_.failCode) {
            *error = {code, QStringLiteral("device busy")};
            return false;
        }
        rig_.bufferBytes = bufferBytes;
        bufferBytes_ = bufferBytes;
        started_ = true;
        rig_.Opened();
        rig_.SetLive(this);
        return true;
    }
    void Play(const QByteArray& samples) override {
        if (started_)
            rig_.Take(samples);
    }
    int BytesFree() const override { return started_ ? bufferBytes_ - rig_.Buffered() : 0; }
    void SetVolume(double volume) override { rig_.SetVolume(volume); }
    void Stop() override {
        if (!std::exchange(started_, false))
            return;
        rig_.SetLive(nullptr);
        rig_.Closed();
    }

private:
    SpeakerRig& rig_;
    int bufferBytes_ = 0;
    bool started_ = false;
};

inline media::AudioOutputFactory SpeakerRig::Factory() {
    return [this] { return std::make_unique<FakeSpeaker>(*this); };
}

inline void SpeakerRig::Sync() {
    FakeSpeaker* speaker = nullptr;
    {
        std::lock_guard lock(mutex_);
        speaker = live_;
    }
    if (speaker)
        QMetaObject::invokeMethod(
            speaker, [] {}, Qt::BlockingQueuedConnection);
}

class FakeCamera;

class CameraRig {
public:
    bool failStart = false;
    bool none = false; // the machine has no camera
    int starts = 0;
    int stops = 0;

    media::CameraFactory Factory();
    // The camera streams one frame, if it is streaming.
    void Capture(const QByteArray& frame);

    FakeCamera* live = nullptr;
};

class FakeCamera : public media::Camera {
public:
    explicit FakeCamera(CameraRig& rig) : rig_(rig) { rig_.live = this; }
    ~FakeCamera() override { rig_.live = nullptr; }

    bool Start(QString* error) override {
        if (rig_.failStart) {
            *error = QStringLiteral("camera busy");
            return false;
        }
        ++rig_.starts;
        streaming_ = true;
        return true;
    }
    void Stop() override {
        ++rig_.stops;
        streaming_ = false;
    }
    void Stream(const QByteArray& frame) {
        if (streaming_)
            emit frameCaptured(frame);
    }

private:
    CameraRig& rig_;
    bool streaming_ = false;
};

inline media::CameraFactory CameraRig::Factory() {
    return [this]() -> std::unique_ptr<media::Camera> {
        if (none)
            return nullptr;
        return std::make_unique<FakeCamera>(*this);
    };
}

inline void CameraRig::Capture(const QByteArray& frame) {
    if (live)
        live->Stream(frame);
}

// H.263's picture start code: 22 bits 0000 0000 0000 0000 1000 00, here byte-aligned.
inline bool StartsPicture(const QByteArray& bytes, qsizetype at) {
    return at + 2 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 &&
           (static_cast<unsigned char>(bytes[at + 2]) & 0xFC) == 0x80;
}

// A coded picture: the start code and one byte, the first byte of the frame it codes.
inline QByteArray CodedPicture(char tag) {
    return QByteArray("\x00\x00\x80", 3) + tag;
}

class FakeEncoder : public media::VideoEncoder {
public:
    std::optional<QByteArray> Encode(const QByteArray& frame) override {
        if (frame.size() < media::kFrameBytes)
            return std::nullopt;
        return CodedPicture(frame[0]);
    }
};

// Decodes a coded picture to 176 x 144 of the grey its byte names; anything else gives nothing.
class FakeDecoder : public media::VideoDecoder {
public:
    QImage Decode(const QByteArray& picture) override {
        if (picture.size() != 4 || !StartsPicture(picture, 0))
            return {};
        return Grey(static_cast<unsigned char>(picture[3]));
    }
    static QImage Grey(int level) {
        QImage image(media::kFrameWidth, media::kFrameHeight, QImage::Format_RGB888);
        image.fill(QColor(level, level, level));
        return image;
    }
};

class FakeSplitter : public media::PictureSplitter {
public:
    std::vector<QByteArray> Feed(const QByteArray& bytes) override {
        pending_ += bytes;
        std::vector<QByteArray> pictures;
        for (qsizetype at = 1; at < pending_.size(); ++at) {
            if (StartsPicture(pending_, at)) {
                pictures.push_back(pending_.left(at));
                pending_.remove(0, at);
                at = 0;
            }
        }
        return pictures;
    }
    std::optional<QByteArray> Flush() override {
        if (pending_.isEmpty())
            return std::nullopt;
        return std::exchange(pending_, {});
    }

private:
    QByteArray pending_;
};

// A frame whose every byte is `tag`, shown locally as that grey.
inline QByteArray Frame(char tag, int size = media::kFrameBytes) {
    return QByteArray(size, tag);
}

struct MediaRig {
    MicrophoneRig microphone;
    SpeakerRig speaker;
    CameraRig camera;

    MediaDevices Devices() {
        MediaDevices devices;
        devices.microphone = microphone.Factory();
        devices.speaker = speaker.Factory();
        devices.camera = camera.Factory();
        devices.encoder = [] { return std::make_unique<FakeEncoder>(); };
        devices.decoder = [] { return std::make_unique<FakeDecoder>(); };
        devices.splitter = [] { return std::make_unique<FakeSplitter>(); };
        devices.frameToImage = [](const QByteArray& frame) {
            return FakeDecoder::Grey(static_cast<unsigned char>(frame[0]));
        };
        return devices;
    }
};

} // namespace kestrel::test
