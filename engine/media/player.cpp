/*
 * Player starts a thread, moves a PlayerWorker onto it, and reaches it only through queued calls,
 * so the device, the queue and the feed timer are touched on that thread alone. Start opens the
 * speaker. Queue takes each arriving block, trims a standing backlog, caps the queue and feeds the
 * device. A 5 ms timer keeps feeding while blocks still wait. End empties everything and quits the
 * thread's loop so the destructor can join it.
 */
#include "engine/media/player.h"

#include "engine/media/device_message.h"
#include "platform/media/audio_format.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace kestrel {

namespace {
// While blocks wait, the device is offered more this often; well under a 20 ms block.
constexpr int kFeedIntervalMs = 5;
} // namespace

Player::Player(media::AudioOutputFactory speaker, int bufferBytes, QObject* parent)
    : QObject(parent), worker_(new PlayerWorker(std::move(speaker), bufferBytes)) {
    // The worker is moved before the thread starts, so its queued Start runs on the new thread.
    worker_->moveToThread(&thread_);
    // The worker emits on its own thread; the queued connection re-emits on the owner's thread.
    connect(worker_, &PlayerWorker::failed, this, &Player::failed, Qt::QueuedConnection);
    thread_.setObjectName("player");
    thread_.start();
    QMetaObject::invokeMethod(worker_, &PlayerWorker::Start, Qt::QueuedConnection);
}

Player::~Player() {
    // Queued behind any pending Play calls; End quits the loop, which lets wait() return.
    QMetaObject::invokeMethod(worker_, &PlayerWorker::End, Qt::QueuedConnection);
    thread_.wait();
    // The thread is over: nothing of the worker runs any more.
    delete worker_;
}

void Player::Play(const QByteArray& samples) {
    // The block is captured by value and the worker is the context object, so the lambda runs on
    // the player's thread with its own copy.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, samples] { worker->Queue(samples); }, Qt::QueuedConnection);
}

PlayerWorker::PlayerWorker(media::AudioOutputFactory speaker, int bufferBytes)
    : speaker_(std::move(speaker)), bufferBytes_(bufferBytes) {}

PlayerWorker::~PlayerWorker() = default;

void PlayerWorker::Start() {
    if (output_)
        return;
    // Reported as the cause when there is no factory or it yields no device.
    media::DeviceError error{0, QStringLiteral("no speaker")};
    output_ = speaker_ ? speaker_() : nullptr;
    if (!output_ || !output_->Start(bufferBytes_, &error)) {
        // Idle from now on: every block is dropped.
        output_.reset();
        emit failed(DeviceMessage(
            QT_TRANSLATE_NOOP("EngineText", "无法打开扬声器，听不到房间里的语音。"),
            QT_TRANSLATE_NOOP("EngineText", "请在“个人设置”中选择一个可用的扬声器。"), error));
        return;
    }
    output_->SetVolume(1.0);
    // Parented to the worker, so it lives on the player's thread; it only starts once Feed leaves
    // blocks behind.
    feedTimer_ = new QTimer(this);
    feedTimer_->setInterval(kFeedIntervalMs);
    connect(feedTimer_, &QTimer::timeout, this, &PlayerWorker::Feed);
}

void PlayerWorker::Queue(const QByteArray& samples) {
    if (!output_ || samples.isEmpty())
        return;
    // Just before a block arrives the queue is at its lowest: that level is the backlog.
    Feed();
    TrimStandingBacklog();
    largestArrivalBytes_ = std::max(largestArrivalBytes_, static_cast<int>(samples.size()));
    queue_.push_back(samples);
    queuedBytes_ += static_cast<int>(samples.size());
    // Queue plus device buffer stay within the overall cap; a buffer larger than the cap gives a
    // limit of 0.
    const int limit = std::max(media::kMaxPlaybackQueueBytes - bufferBytes_, 0);
    // The newest block is always kept, even when it alone exceeds the limit.
    while (queuedBytes_ > limit && queue_.size() > 1) {
        queuedBytes_ -= static_cast<int>(queue_.front().size());
        queue_.pop_front();
    }
    Feed();
}

void PlayerWorker::TrimStandingBacklog() {
    lowestQueuedBytes_ = std::min(lowestQueuedBytes_, queuedBytes_);
    if (playedInWindowBytes_ < kBacklogWindowBytes)
        return;
    // With bufferBytes 3200 and a largest arrival of 3200, the target is max(800, 1600) = 1600; a
    // lowest level of 5000 drops 3400. A lowest level below the target gives a negative count, and
    // nothing is dropped.
    DropOldest(std::min(queuedBytes_, lowestQueuedBytes_ - StandingTargetBytes()));
    playedInWindowBytes_ = 0;
    // The next window starts from the current level, with the largest arrival forgotten.
    lowestQueuedBytes_ = queuedBytes_;
    largestArrivalBytes_ = 0;
}

void PlayerWorker::DropOldest(int bytes) {
    while (bytes > 0 && !queue_.empty()) {
        QByteArray& front = queue_.front();
        const int dropped = std::min(bytes, static_cast<int>(front.size()));
        // The cut may fall inside the front block, so only its head is removed.
        front.remove(0, dropped);
        if (front.isEmpty())
            queue_.pop_front();
        queuedBytes_ -= dropped;
        bytes -= dropped;
    }
}

void PlayerWorker::Feed() {
    while (!queue_.empty()) {
        const int room = output_->BytesFree();
        if (room <= 0)
            break;
        QByteArray& front = queue_.front();
        // A device with less room than the front block gets part of it; the rest stays at the
        // front.
        const int taken = std::min(room, static_cast<int>(front.size()));
        output_->Play(front.left(taken));
        front.remove(0, taken);
        if (front.isEmpty())
            queue_.pop_front();
        queuedBytes_ -= taken;
        playedInWindowBytes_ += taken;
    }
    // An empty queue stops the timer so an idle thread does not wake every 5 ms.
    if (queue_.empty())
        feedTimer_->stop();
    else if (!feedTimer_->isActive())
        feedTimer_->start();
}

void PlayerWorker::End() {
    queue_.clear();
    queuedBytes_ = 0;
    if (output_) {
        output_->Stop();
        output_.reset();
    }
    delete std::exchange(feedTimer_, nullptr);
    // Ends the thread's event loop, which is what the destructor's wait() waits for.
    thread()->quit();
}

} // namespace kestrel
