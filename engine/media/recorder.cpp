/*
 * Runs the microphone on its own thread through a worker object. The constructor moves the worker
 * onto a dedicated QThread and forwards the worker's two signals back by queued connection, so
 * recorded blocks and failures arrive on the owner's thread. Start and the destructor reach the
 * worker only by queued calls, so worker methods run on the recorder thread in the order they were
 * posted. The destructor posts End, which closes the device and quits the loop, then joins the
 * thread before it deletes the worker.
 */
#include "engine/media/recorder.h"

#include "engine/media/device_message.h"

#include <cstdio>

namespace kestrel {

Recorder::Recorder(media::AudioInputFactory microphone, const std::atomic<bool>& mayTalk,
                   int blockBytes, const std::filesystem::path& logPath, QObject* parent)
    : QObject(parent),
      worker_(new RecorderWorker(std::move(microphone), mayTalk, blockBytes, logPath)) {
    // The worker's affinity is set before the thread starts, so every queued call is handled by
    // that thread's loop.
    worker_->moveToThread(&thread_);
    connect(worker_, &RecorderWorker::blockRecorded, this, &Recorder::blockRecorded,
            Qt::QueuedConnection);
    connect(worker_, &RecorderWorker::failed, this, &Recorder::failed, Qt::QueuedConnection);
    thread_.setObjectName("recorder");
    thread_.start();
}

Recorder::~Recorder() {
    // End is queued behind any Start already posted, and its quit() is what lets wait() below
    // return.
    QMetaObject::invokeMethod(worker_, &RecorderWorker::End, Qt::QueuedConnection);
    thread_.wait();
    // The thread is over: nothing of the worker runs any more.
    delete worker_;
}

void Recorder::Start() {
    QMetaObject::invokeMethod(worker_, &RecorderWorker::Start, Qt::QueuedConnection);
}

RecorderWorker::RecorderWorker(media::AudioInputFactory microphone,
                               const std::atomic<bool>& mayTalk, int blockBytes,
                               const std::filesystem::path& logPath)
    : microphone_(std::move(microphone)), mayTalk_(mayTalk), blockBytes_(blockBytes),
      log_(std::fopen(logPath.c_str(), "w")) {
    Log("In the Recordsound Constructor\n");
}

RecorderWorker::~RecorderWorker() {
    if (log_)
        std::fclose(log_);
}

void RecorderWorker::Start() {
    // The floor flag is read on this thread, so a Start that arrives after the floor was lost does
    // nothing.
    if (recording_ || !mayTalk_)
        return;
    Log("In OnStartrecording\n");
    media::DeviceError error{0, QStringLiteral("no microphone")};
    // An empty factory gives no device, and the failure then carries the default "no microphone"
    // error.
    input_ = microphone_ ? microphone_() : nullptr;
    if (!input_ || !input_->Start(blockBytes_, &error)) {
        input_.reset();
        emit failed(DeviceMessage(
            QT_TRANSLATE_NOOP("EngineText", "无法打开麦克风，语音没有传出，发言权已交还。"),
            QT_TRANSLATE_NOOP("EngineText", "请在“个人设置”中选择一个可用的麦克风，再点“开语音”。"),
            error));
        return;
    }
    // The input was made on this thread, so OnBlock runs here as a direct call.
    connect(input_.get(), &media::AudioInput::blockRecorded, this, &RecorderWorker::OnBlock);
    recording_ = true;
}

void RecorderWorker::OnBlock(const QByteArray& samples) {
    // Draining: the floor is gone and the device stays open, but nothing more goes out.
    if (!recording_ || !mayTalk_ || samples.isEmpty())
        return;
    emit blockRecorded(samples);
}

void RecorderWorker::Stop() {
    Log("\nIn the onstop recording");
    if (!recording_)
        return;
    recording_ = false;
    // input_ is set whenever recording_ is true, because Start sets recording_ only after the
    // device opened.
    input_->Stop();
    input_.reset();
}

void RecorderWorker::End() {
    Log("\nIN the onendthread");
    if (recording_)
        Stop();
    // The device is made and destroyed on this thread.
    input_.reset();
    thread()->quit();
}

void RecorderWorker::Log(const char* text) {
    if (!log_)
        return;
    std::fputs(text, log_);
    std::fflush(log_);
}

} // namespace kestrel
