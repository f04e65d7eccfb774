/*
 * Backs SystemClock with Qt. The time of day comes from QTime, and each timer wraps a QTimer whose
 * timeout signal calls the callback stored by the latest Start.
 */
#include "platform/engine_clock.h"

#include <QTime>
#include <QTimer>

namespace kestrel {

namespace {
class QtEngineTimer : public EngineTimer {
public:
    QtEngineTimer() {
        // Connected once here, so a restart only swaps the stored callback and never adds a second
        // connection.
        QObject::connect(&timer_, &QTimer::timeout, [this] { onTimeout_(); });
    }

    void Start(int intervalMs, bool singleShot, std::function<void()> onTimeout) override {
        onTimeout_ = std::move(onTimeout);
        timer_.setSingleShot(singleShot);
        timer_.start(intervalMs);
    }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> onTimeout_;
};
} // namespace

std::string SystemClock::LocalTimeText() const {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::unique_ptr<EngineTimer> SystemClock::CreateTimer() {
    return std::make_unique<QtEngineTimer>();
}

} // namespace kestrel
