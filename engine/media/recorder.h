// One spell of talking: a worker thread that owns the microphone while this client holds the
// voice floor. Recorded blocks come back to the owner's thread by queued signal; the owner alone
// writes them to the audio channel. Once the floor is gone the device stays open but its blocks
// are dropped (draining) until the owner ends the recorder.
#pragma once

#include "platform/media/audio_port.h"

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrel {

class RecorderWorker;

class Recorder : public QObject {
    Q_OBJECT
public:
    // `mayTalk` is the floor flag the owner writes; the recorder only reads it. The log
    // `logPath` is recreated.
    Recorder(media::AudioInputFactory microphone, const std::atomic<bool>& mayTalk, int blockBytes,
             const std::filesystem::path& logPath, QObject* parent = nullptr);
    // Ends and joins the thread.
    ~Recorder() override;

    // Opens the microphone and starts recording, unless recording already or the floor is gone.
    void Start();

signals:
    // A recorded block, on the owner's thread.
    void blockRecorded(const QByteArray& samples);
    // The microphone would not open: the message box text (GBK), on the owner's thread.
    void failed(const std::string& message);

private:
    QThread thread_;
    RecorderWorker* worker_;
};

// Lives on the recorder's thread; exposed for the owner's queued calls only.
class RecorderWorker : public QObject {
    Q_OBJECT
public:
    RecorderWorker(media::AudioInputFactory microphone, const std::atomic<bool>& mayTalk,
                   int blockBytes, const std::filesystem::path& logPath);
    ~RecorderWorker() override;

    void Start();
    // Stops and closes the device, then ends the thread's loop.
    void End();

signals:
    void blockRecorded(const QByteArray& samples);
    void failed(const std::string& message);

private:
    void OnBlock(const QByteArray& samples);
    void Stop();
    void Log(const char* text);

    media::AudioInputFactory microphone_;
    const std::atomic<bool>& mayTalk_;
    const int blockBytes_;
    std::FILE* log_ = nullptr;
    std::unique_ptr<media::AudioInput> input_;
    bool recording_ = false;
};

} // namespace kestrel
