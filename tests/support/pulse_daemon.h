// A private PulseAudio daemon for tests: its own runtime folder under a temporary folder, a null
// sink at the channel's rate, a source `loopsrc` that records what the sink plays, and a pipe
// source `pipesrc` that the test feeds as a microphone. Qt Multimedia connects to PulseAudio once
// per process, at its first use, so the daemon is the process's: the first Instance() starts it
// (before anything asks Qt for sound devices) and it stops when the process ends. ctest runs
// each test in a process of its own, so each test gets a fresh daemon.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kestrel::test {

class PulseDaemon {
public:
    static constexpr const char* kNullSink = "null";
    static constexpr const char* kLoopSource = "loopsrc";
    static constexpr const char* kPipeSource = "pipesrc";

    // The process's daemon, started and answering (or with the reason it is not).
    static PulseDaemon& Instance();
    // Whether some test of this process has started the daemon.
    static bool StartedInThisProcess();

    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    ~PulseDaemon();

    bool Running() const { return running_; }
    const QString& Error() const { return error_; }

    // Hands 8 kHz mono unsigned 8-bit samples to the pipe source, which records them at their
    // real pace. The pipe holds 64 KiB (8 s); false when it does not take them all.
    bool FeedMicrophone(const QByteArray& samples);
    // How many streams record from the source `name` (a source drops what nobody records).
    int RecordersOf(const QString& name) const;

private:
    PulseDaemon();
    bool Pulseaudio(const QStringList& arguments);
    void Stop();

    QTemporaryDir dir_;
    bool running_ = false;
    QString error_;
    int microphoneFd_ = -1;
};

} // namespace kestrel::test
