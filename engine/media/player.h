// Playback of everything the audio channel brings: a worker thread that owns the speaker and
// plays blocks in arrival order. Blocks wait in the player's own queue until the device has room;
// the queue never holds more than 2 s with the device's buffer, the oldest blocks dropped first,
// so a burst after a stall costs a skip rather than a lasting delay.
//
// Sound arrives as fast as it plays, so a backlog that forms (a burst after a network stall, a
// device restarting) would otherwise stay for good as added delay. When the queue has not fallen
// below a small target while a second of sound played, the oldest sound above the target is
// dropped. The target is half a block, or half the largest lump that arrived in that second: a
// sender whose sound comes in lumps needs that much in hand to bridge the uneven gaps.
#pragma once

#include "platform/media/audio_port.h"

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <string>

class QTimer;

namespace kestrel {

class PlayerWorker;

class Player : public QObject {
    Q_OBJECT
public:
    // Starts the thread and opens the speaker with a buffer of `bufferBytes`.
    Player(media::AudioOutputFactory speaker, int bufferBytes, QObject* parent = nullptr);
    // Ends and joins the thread; what is queued is dropped.
    ~Player() override;

    // Hands one received block over to the player's thread.
    void Play(const QByteArray& samples);

signals:
    // The speaker would not open: the message box text (GBK), on the owner's thread.
    void failed(const std::string& message);

private:
    QThread thread_;
    PlayerWorker* worker_;
};

// Lives on the player's thread; exposed for the owner's queued calls only.
class PlayerWorker : public QObject {
    Q_OBJECT
public:
    PlayerWorker(media::AudioOutputFactory speaker, int bufferBytes);
    ~PlayerWorker() override;

    void Start();
    void Queue(const QByteArray& samples);
    // Drops the queue, closes the device and ends the thread's loop.
    void End();

signals:
    void failed(const std::string& message);

public:
    // How much sound must play before a standing backlog is judged, and the queue that may stay.
    static constexpr int kBacklogWindowBytes = 8000;
    int StandingTargetBytes() const { return std::max(bufferBytes_ / 4, largestArrivalBytes_ / 2); }

private:
    // Hands the device as much of the queue as it has room for.
    void Feed();
    // Notes the queue's lowest level and, once a window of sound has played, drops what stood
    // above the target all through it.
    void TrimStandingBacklog();
    void DropOldest(int bytes);

    media::AudioOutputFactory speaker_;
    const int bufferBytes_;
    std::unique_ptr<media::AudioOutput> output_;
    QTimer* feedTimer_ = nullptr;
    std::deque<QByteArray> queue_;
    int queuedBytes_ = 0;
    int lowestQueuedBytes_ = std::numeric_limits<int>::max();
    int playedInWindowBytes_ = 0;
    int largestArrivalBytes_ = 0;
};

} // namespace kestrel
