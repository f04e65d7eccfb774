// Turns SIGINT, SIGTERM and SIGHUP into a call on the event loop (the handler only writes one byte
// to a pipe; everything else happens in the loop).
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kestrel::server {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Only one watcher may exist at a time.
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    ~SignalWatcher() override;

    bool ok() const { return notifier_ != nullptr; }

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kestrel::server
