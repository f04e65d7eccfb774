// Mouth-to-ear latency of the voice over loopback through the server, with the default 100 ms
// sound blocks and with --low-latency (20 ms). A private PulseAudio daemon stands in for the
// sound card: the talking kestrel-cli records a microphone made of a null sink's monitor (pacat
// plays the speech into that sink at its real pace), the listening one plays into the daemon's
// null sink. Bursts of tone are spoken; this program listens through parec to the microphone
// (the mouth) and to the sink's monitor (the ear) and times each burst's onset on both.
// The pause between bursts is longer than the most the player may queue (2 s), so a burst heard
// is always the last one spoken before it.
//
// The daemon's pipe source is not used as the microphone here: it has a fixed latency of 512 ms,
// so a recording stream on it is handed its sound half a second at a time, which would be
// measured as the client's delay.
//
//   voice_latency_bench [--bursts N]
#include "engine/core/event_wait.h"
#include "platform/media/audio_format.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/tone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrel;
using test::PulseDaemon;

constexpr int kWaitMs = 20000;
constexpr double kBurstSeconds = 0.3;
constexpr double kPauseSeconds = 2.5;
// A sample this far from silence starts a burst; this much quiet before it makes it a new one.
constexpr int kLoud = 24;
constexpr int kQuietBeforeOnset = media::kSampleRate / 5;
// The microphone's sink and the source recorded from its monitor.
constexpr const char* kMouthSink = "mouth";
constexpr const char* kMicrophone = "microphone";
// pacat is kept this far ahead of the mouth sink so that it never runs dry; the sink plays at
// its real pace, so the lead does not move the onsets the mouth listener sees.
constexpr int kFeedLeadBytes = media::kSampleRate / 50;

bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    return RunEventsUntil(done, ms);
}

QProcessEnvironment Environment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTREL_PWHASH_COST", "min");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.remove("KESTREL_PORT_OFFSET");
    return env;
}

class Program {
public:
    Program(const QString& binary, const QStringList& arguments, const QString& home) {
        process_.setProcessEnvironment(Environment(home));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead,
                         [this] { output_ += process_.readAll().toStdString(); });
        process_.start(binary, arguments);
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    bool WaitFor(const std::string& text) {
        return WaitUntil([&] {
                   return output_.find(text) != std::string::npos ||
                          process_.state() == QProcess::NotRunning;
               }) &&
               output_.find(text) != std::string::npos;
    }
    void Send(const std::string& line) { process_.write((line + "\n").c_str()); }
    const std::string& output() const { return output_; }

private:
    QProcess process_;
    std::string output_;
};

// Loads the microphone's sink and source into the daemon, once per process.
bool LoadMicrophone() {
    const QString rate = QString::number(media::kSampleRate);
    for (const QStringList& module :
         {QStringList{"module-null-sink", QString("sink_name=%1").arg(kMouthSink), "rate=" + rate,
                      "channels=1"},
          QStringList{"module-remap-source", QString("master=%1.monitor").arg(kMouthSink),
                      QString("source_name=%1").arg(kMicrophone)}}) {
        QProcess pactl;
        pactl.start("pactl", QStringList{"load-module"} + module);
        if (!pactl.waitForFinished(kWaitMs) || pactl.exitCode() != 0) {
            std::fprintf(stderr, "pactl load-module %s failed: %s\n", qPrintable(module.join(' ')),
                         pactl.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

// Speaks into the mouth sink: pacat plays what it is given at the sink's pace.
class Mouth {
public:
    Mouth() {
        pacat_.start("pacat", {"--playback", QString("--device=%1").arg(kMouthSink), "--format=u8",
                               "--rate=8000", "--channels=1", "--latency-msec=10", "--raw"});
    }
    ~Mouth() {
        pacat_.closeWriteChannel();
        pacat_.kill();
        pacat_.waitForFinished(kWaitMs);
    }
    bool Start() {
        if (pacat_.waitForStarted(kWaitMs))
            return true;
        std::fprintf(stderr, "pacat does not start: %s\n", qPrintable(pacat_.errorString()));
        return false;
    }
    void Say(const QByteArray& samples) { pacat_.write(samples); }

private:
    QProcess pacat_;
};

bool RunServerCommand(const QString& data, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(Environment(data));
    process.start(KESTREL_SERVER_BINARY, QStringList{"--data", data} + arguments);
    return process.waitForFinished(kWaitMs) && process.exitCode() == 0;
}

// Listens to a source through parec (asked for 10 ms of latency, so its bytes come as they are
// recorded) and notes the time of each burst's first loud sample: its chunk's arrival less the
// samples that followed it in the chunk.
class OnsetListener {
public:
    OnsetListener(const QString& source, const QElapsedTimer& clock) : clock_(clock) {
        QObject::connect(&parec_, &QProcess::readyReadStandardOutput,
                         [this] { Add(parec_.readAllStandardOutput()); });
        parec_.start("parec", {"--device=" + source, "--format=u8", "--rate=8000", "--channels=1",
                               "--latency-msec=10", "--raw"});
    }
    ~OnsetListener() {
        parec_.kill();
        parec_.waitForFinished(kWaitMs);
    }
    bool Start() {
        if (parec_.waitForStarted(kWaitMs))
            return true;
        std::fprintf(stderr, "parec does not start: %s\n", qPrintable(parec_.errorString()));
        return false;
    }
    const std::vector<double>& OnsetsMs() const { return onsetsMs_; }

private:
    void Add(const QByteArray& chunk) {
        const double arrivedMs = clock_.nsecsElapsed() / 1e6;
        for (int i = 0; i < chunk.size(); ++i) {
            const int value = int(static_cast<unsigned char>(chunk[i])) - media::kSilenceSample;
            if (std::abs(value) <= kLoud) {
                ++quiet_;
            } else {
                if (quiet_ >= kQuietBeforeOnset)
                    onsetsMs_.push_back(arrivedMs -
                                        (chunk.size() - i) * 1000.0 / media::kSampleRate);
                quiet_ = 0;
            }
        }
    }

    const QElapsedTimer& clock_;
    QProcess parec_;
    int quiet_ = 0;
    std::vector<double> onsetsMs_;
};

struct Result {
    std::vector<double> latenciesMs;
    int bursts = 0;
};

std::optional<Result> Fail(const char* why, const std::string& output = {}) {
    std::fprintf(stderr, "%s\n%s", why, output.c_str());
    return std::nullopt;
}

std::optional<Result> Measure(bool lowLatency, int bursts) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/server";
    if (!RunServerCommand(data, {"add-user", "talker", "pw"}) ||
        !RunServerCommand(data, {"add-user", "listener", "pw"}))
        return Fail("the server does not add users");
    std::unique_ptr<Program> server;
    int offset = 0;
    for (int attempt = 0; attempt < 10 && !server; ++attempt) {
        offset = 40000 + 211 * ((getpid() + attempt * 37) % 40);
        server = std::make_unique<Program>(
            KESTREL_SERVER_BINARY,
            QStringList{"--data", data, "--port-offset", QString::number(offset)}, dir.path());
        if (!server->WaitFor("listening"))
            server.reset();
    }
    if (!server)
        return Fail("no free port offset for the server");
    const auto client = [&](const QString& name, const QStringList& devices) {
        QStringList arguments{"--server",      "127.0.0.1",
                              "--port-offset", QString::number(offset),
                              "--home",        dir.path() + "/" + name,
                              "--name",        name,
                              "--password",    "pw",
                              "--room",        "0",
                              "--no"};
        if (lowLatency)
            arguments << "--low-latency";
        return std::make_unique<Program>(KESTREL_CLI_BINARY, arguments + devices, dir.path());
    };
    // The server tells the two clients' audio connections apart by the order they enter from
    // one address, so the listener starts once the talker's connection is paired.
    auto talker = client("talker", {"--audio-in-device", kMicrophone});
    if (!talker->WaitFor("* in room") || !server->WaitFor("belongs to talker"))
        return Fail("the talker did not enter", talker->output() + server->output());
    auto listener = client("listener", {"--audio-out-device", PulseDaemon::kNullSink});
    if (!listener->WaitFor("* in room") || !server->WaitFor("belongs to listener"))
        return Fail("the listener did not enter", listener->output() + server->output());

    QElapsedTimer clock;
    clock.start();
    OnsetListener mouth(kMicrophone, clock);
    OnsetListener ear(QString(PulseDaemon::kNullSink) + ".monitor", clock);
    Mouth speaker;
    if (!mouth.Start() || !ear.Start() || !speaker.Start())
        return Fail("the microphone or the sink's monitor does not record");
    talker->Send("/talk");
    // The mouth listener is one recorder of the pipe, the talker's the other.
    if (!listener->WaitFor("voice: talker talks") ||
        !WaitUntil([] { return PulseDaemon::Instance().RecordersOf(kMicrophone) >= 2; }))
        return Fail("the talker did not start recording", talker->output());

    QByteArray speech;
    for (int i = 0; i < bursts; ++i)
        speech += QByteArray(int(kPauseSeconds * media::kSampleRate), char(media::kSilenceSample)) +
                  test::ToneSamples(500, kBurstSeconds, 100);
    speech += QByteArray(int(kPauseSeconds * media::kSampleRate), char(media::kSilenceSample));
    QElapsedTimer speaking;
    speaking.start();
    int fed = 0;
    const auto feed = [&] {
        const int due = int(speaking.elapsed() * media::kSampleRate / 1000) + kFeedLeadBytes;
        const QByteArray piece = speech.mid(fed, std::max(0, due - fed));
        speaker.Say(piece);
        fed += int(piece.size());
    };
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, feed);
    feed();
    feeder.start(10);
    WaitUntil([&] { return fed >= speech.size() && int(ear.OnsetsMs().size()) >= bursts; },
              int(speech.size() * 1000 / media::kSampleRate) + kWaitMs);
    feeder.stop();
    talker->Send("/quit");
    listener->Send("/quit");

    Result result;
    const std::vector<double>& spokenMs = mouth.OnsetsMs();
    const std::vector<double>& heardMs = ear.OnsetsMs();
    if (heardMs.empty())
        return Fail(qPrintable(QString("%1 bursts spoken, none heard").arg(spokenMs.size())),
                    talker->output() + listener->output());
    result.bursts = int(spokenMs.size());
    // Each burst heard is timed from the last burst spoken before it.
    for (double heard : heardMs) {
        double spoken = -1;
        for (double onset : spokenMs) {
            if (onset <= heard)
                spoken = onset;
        }
        if (spoken >= 0)
            result.latenciesMs.push_back(heard - spoken);
    }
    return result;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * values.size()))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int bursts = 6;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == "--bursts" && arguments[2].toInt() > 0) {
        bursts = arguments[2].toInt();
    } else if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: voice_latency_bench [--bursts N]\n");
        return 2;
    }
    PulseDaemon& pulse = PulseDaemon::Instance();
    if (!pulse.Running() || !pulse.Error().isEmpty()) {
        std::fprintf(stderr, "no PulseAudio daemon: %s\n", qPrintable(pulse.Error()));
        return 1;
    }
    if (!LoadMicrophone())
        return 1;
    for (const bool lowLatency : {false, true}) {
        const int blockBytes =
            lowLatency ? media::kLowLatencyBlockBytes : media::kDefaultBlockBytes;
        const std::optional<Result> result = Measure(lowLatency, bursts);
        if (!result || result->latenciesMs.empty()) {
            std::fprintf(stderr, "%s: no burst came through\n",
                         lowLatency ? "low latency" : "default");
            return 1;
        }
        std::printf("%-11s block %3d ms: mouth to ear median %.1f ms, max %.1f ms "
                    "(%zu of %d bursts heard)\n",
                    lowLatency ? "low latency" : "default", blockBytes * 1000 / media::kSampleRate,
                    Percentile(result->latenciesMs, 0.5), Percentile(result->latenciesMs, 1.0),
                    result->latenciesMs.size(), result->bursts);
    }
    return 0;
}
