/*
 * Starts one PulseAudio daemon per test process, with its runtime, home, config and state folders
 * inside a temporary folder, then points PULSE_SERVER at its socket so Qt finds it. The
 * constructor builds the folders and the argument list and runs pulseaudio through Pulseaudio(),
 * which sets the environment and records any failure in error_. On success the constructor opens
 * the pipe source's fifo, which FeedMicrophone writes to. RecordersOf asks pactl for the current
 * sources and source outputs. The destructor closes the fifo and, if the daemon was started,
 * Stop() signals it and waits for it to exit.
 */
#include "tests/support/pulse_daemon.h"

#include "platform/media/audio_format.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kestrel::test {

namespace {
// Set only by the constructor, so it stays false in a process that never called Instance().
bool started = false;
} // namespace

PulseDaemon& PulseDaemon::Instance() {
    // Constructed on the first call and destroyed during static destruction at process exit, which
    // is when the daemon is stopped.
    static PulseDaemon daemon;
    return daemon;
}

bool PulseDaemon::StartedInThisProcess() {
    return started;
}

PulseDaemon::PulseDaemon() {
    // Set before anything can fail, so StartedInThisProcess() is true even when the daemon never
    // ran.
    started = true;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
        return;
    }
    // Pulseaudio() points the daemon's home, config, runtime and state paths at these folders.
    // runtime/pulse also holds the socket and the pid file that Stop() reads.
    for (const char* folder : {"runtime/pulse", "home", "config", "state"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(folder));
    const QString socket = dir_.filePath(QStringLiteral("runtime/pulse/native"));
    const QString rate = QString::number(media::kSampleRate);
    // -D returns once the daemon has started (or failed), so no polling is needed. The idle
    // exit ends a daemon whose test process died without stopping it.
    const QStringList arguments = {
        QStringLiteral("-D"),
        QStringLiteral("-n"),
        QStringLiteral("--exit-idle-time=60"),
        QStringLiteral("--disallow-exit"),
        QStringLiteral("--log-target=file:%1").arg(dir_.filePath(QStringLiteral("daemon.log"))),
        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket),
        QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=1")
            .arg(kNullSink, rate),
        QStringLiteral("--load=module-remap-source master=%1.monitor source_name=%2")
            .arg(kNullSink, kLoopSource),
        QStringLiteral("--load=module-pipe-source source_name=%1 file=%2 format=u8 rate=%3 "
                       "channels=1")
            .arg(kPipeSource, dir_.filePath(QStringLiteral("microphone")), rate),
    };
    if (!Pulseaudio(arguments))
        return;
    running_ = true;
    // Qt (libpulse) finds the daemon here; naming the server also keeps libpulse from spawning
    // a daemon of its own.
    qputenv("PULSE_SERVER", QStringLiteral("unix:%1").arg(socket).toLocal8Bit());
    // A non-blocking write-only open of a fifo fails while nobody has it open for reading. That is
    // why this waits until the daemon, with its pipe source, is up. Non-blocking also lets
    // FeedMicrophone report a full pipe instead of hanging.
    microphoneFd_ =
        ::open(QFile::encodeName(dir_.filePath(QStringLiteral("microphone"))).constData(),
               O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (microphoneFd_ < 0)
        error_ = QStringLiteral("the pipe source's fifo does not open: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
}

PulseDaemon::~PulseDaemon() {
    if (microphoneFd_ >= 0)
        ::close(microphoneFd_);
    if (running_)
        Stop();
}

// Ends the daemon and waits until it has gone, so that its folder can be removed.
void PulseDaemon::Stop() {
    QFile pidFile(dir_.filePath(QStringLiteral("runtime/pulse/pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // An unreadable or empty pid file gives 0, and nothing is signalled.
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    if (pid <= 0)
        return;
    // The pidfd is opened before the signal so that it refers to the daemon while it still exists.
    // It becomes readable when the process exits, and poll waits up to 10 s for that. Without a
    // pidfd the signal is still sent, but nothing waits.
    const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGTERM);
    if (exited >= 0) {
        pollfd wait{exited, POLLIN, 0};
        ::poll(&wait, 1, 10000);
        ::close(exited);
    }
}

namespace {
// The lines of a short pactl listing, split into their tab-separated fields.
std::vector<QStringList> PactlList(const QString& what) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), what});
    pactl.waitForFinished(20000);
    std::vector<QStringList> rows;
    // Fields are split on tabs. An empty output, or the trailing newline, gives a row with one
    // empty field, which callers skip by requiring at least two fields.
    for (const QString& line : QString::fromLocal8Bit(pactl.readAllStandardOutput()).split('\n'))
        rows.push_back(line.split('\t'));
    return rows;
}
} // namespace

int PulseDaemon::RecordersOf(const QString& name) const {
    QString index;
    // In a source row the first field is the index and the second the name. When several sources
    // share the name, the last one wins. An unknown name leaves index empty, so the count is 0.
    for (const QStringList& source : PactlList(QStringLiteral("sources"))) {
        if (source.size() > 1 && source[1] == name)
            index = source[0];
    }
    int count = 0;
    // In a source-output row the second field is the index of the source it records from.
    for (const QStringList& output : PactlList(QStringLiteral("source-outputs")))
        count += !index.isEmpty() && output.size() > 1 && output[1] == index;
    return count;
}

bool PulseDaemon::Pulseaudio(const QStringList& arguments) {
    // Starts from the test's own environment and overrides only the paths, so the daemon never
    // reads or writes the user's real PulseAudio config or state.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"),
                       dir_.filePath(QStringLiteral("runtime/pulse")));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged channels let the failure message carry both stdout and stderr through one readAll().
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pulseaudio"), arguments);
    const bool finished = process.waitForFinished(20000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // With the file log target, the daemon's own complaints are in daemon.log, so the log is added
    // to the message. A missing log adds an empty string.
    QFile log(dir_.filePath(QStringLiteral("daemon.log")));
    log.open(QIODevice::ReadOnly);
    error_ =
        QStringLiteral("pulseaudio %1 failed (%2): %3 %4")
            .arg(arguments.join(QLatin1Char(' ')),
                 finished ? QString::number(process.exitCode()) : process.errorString(),
                 QString::fromLocal8Bit(process.readAll()), QString::fromLocal8Bit(log.readAll()));
    // A pulseaudio that has not returned within 20 s is killed rather than left running.
    if (!finished)
        process.kill();
    return false;
}

bool PulseDaemon::FeedMicrophone(const QByteArray& samples) {
    if (microphoneFd_ < 0)
        return false;
    qsizetype written = 0;
    // Each write continues where the last partial one stopped. With the non-blocking fd, a full
    // pipe makes write return -1; the samples written so far stay in the pipe.
    while (written < samples.size()) {
        const ssize_t n =
            ::write(microphoneFd_, samples.constData() + written, size_t(samples.size() - written));
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace kestrel::test
