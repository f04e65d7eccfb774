// Test doubles for the session engine: a recording room logic, a manual clock and a small
// loopback server that decodes what the client sends.
#pragma once

#include "engine/core/session_link.h"
#include "platform/engine_clock.h"
#include "protocol/core/archive.h"
#include "protocol/core/ports.h"
#include "protocol/core/record_decoder.h"
#include "tests/support/recording_hooks.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::test {

// Counts each failure and rate-window tick the channel reports, and keeps every received record in
// arrival order, so tests can check them after the event loop has run.
class RecordingListener : public TextChannelListener {
public:
    std::vector<CMsg> records;
    int receiveFailures = 0;
    int sendFailures = 0;
    int rateTicks = 0;
    // Optional. It is called after the record is stored and gets the stored copy, so a hook that
    // reads records already sees it.
    std::function<void(const CMsg&)> onRecord;

    void RecordReceived(CMsg record) override {
        records.push_back(record);
        if (onRecord)
            onRecord(records.back());
    }
    void ReceiveFailed() override { ++receiveFailures; }
    void SendFailed() override { ++sendFailures; }
    void RateWindowTick() override { ++rateTicks; }
};

// Virtual time: timers fire only inside Advance, in the order they fall due.
class ManualClock : public EngineClock {
public:
    std::string timeText = "12:34:56";

    std::string LocalTimeText() const override { return timeText; }
    std::unique_ptr<EngineTimer> CreateTimer() override { return std::make_unique<Timer>(*this); }

    // Fires due timers one at a time, earliest first, and rescans after each callback, so timers
    // started, stopped or destroyed inside a callback are honoured. A repeating 100 ms timer
    // started at 0 fires at 100 and 200 during Advance(250); the time is then 250 and the timer is
    // next due at 300.
    void Advance(long long milliseconds) {
        const long long target = now_ + milliseconds;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* timer : timers_)
                if (timer->active && timer->due <= target && (!next || timer->due < next->due))
                    next = timer;
            if (!next)
                break;
            // Time steps to each due time before its callback runs, so a timer started inside the
            // callback counts from that moment.
            now_ = next->due;
            if (next->singleShot)
                next->active = false;
            else
                next->due += next->interval;
            // Copied, so a callback that restarts its own timer replaces the stored function
            // without destroying the one that is running.
            auto callback = next->callback;
            callback();
        }
        now_ = target;
    }

private:
    // Joins its clock's list on creation and leaves it on destruction. It holds a reference, so
    // the clock must outlive every timer it made.
    struct Timer : EngineTimer {
        explicit Timer(ManualClock& owner) : clock(owner) { clock.timers_.push_back(this); }
        ~Timer() override { std::erase(clock.timers_, this); }
        void Start(int intervalMs, bool single, std::function<void()> onTimeout) override {
            // At least 1 ms, so a repeating timer always moves its due time forward and Advance
            // ends.
            interval = std::max(intervalMs, 1);
            singleShot = single;
            callback = std::move(onTimeout);
            due = clock.now_ + interval;
            active = true;
        }
        void Stop() override { active = false; }

        ManualClock& clock;
        long long interval = 1;
        long long due = 0;
        bool singleShot = false;
        bool active = false;
        std::function<void()> callback;
    };

    long long now_ = 0;
    std::vector<Timer*> timers_;
};

// Accepts connections, decodes every record the client sends with the project's decoder and
// keeps the raw bytes; replies are hand-built bytes or encoded records.
template <class Record> class FakeServer {
public:
    std::vector<Record> records;
    std::string bytes;
    bool peerClosed = false;
    int connections = 0;

    FakeServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Each new connection becomes the peer and gets a fresh decoder. Records, bytes and
            // the connection count carry on across connections.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                peer_ = socket;
                peerClosed = false;
                decoder_ = RecordDecoder<Record>();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    // Read before the check, so an earlier connection's data is drained and
                    // dropped rather than left waiting.
                    const QByteArray got = socket->readAll();
                    if (socket != peer_)
                        return;
                    bytes.append(got.constData(), static_cast<std::size_t>(got.size()));
                    decoder_.Append(got.constData(), static_cast<std::size_t>(got.size()));
                    Record record;
                    // Decodes until the decoder stops reporting Ok; bytes it holds back wait for
                    // the next read.
                    while (decoder_.DecodeNext(record) == DecodeStatus::Ok) {
                        records.push_back(record);
                        record = Record();
                    }
                });
                // Only the current peer's close counts; an older connection closing leaves
                // peerClosed alone.
                QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
                    if (socket == peer_)
                        peerClosed = true;
                });
            }
        });
    }

    bool Listen(int port = 0) {
        return server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    int port() const { return server_.serverPort(); }
    void Stop() { server_.close(); }

    void SendBytes(const std::string& data) {
        // A fatal gtest failure returns from this method, so nothing is written before a
        // connection has come.
        ASSERT_NE(peer_, nullptr);
        peer_->write(data.data(), static_cast<qint64>(data.size()));
        peer_->flush();
    }
    void Send(const Record& record) { SendBytes(EncodeRecord(record)); }
    void ClosePeer() {
        ASSERT_NE(peer_, nullptr);
        peer_->disconnectFromHost();
    }
    QTcpSocket* peer() const { return peer_; }

    bool WaitForRecords(std::size_t count) {
        return WaitUntil([&] { return records.size() >= count; });
    }
    bool WaitForPeerClosed() {
        return WaitUntil([&] { return peerClosed; });
    }

private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
    RecordDecoder<Record> decoder_;
};

// A port nobody listens on (just released by the OS).
inline int UnusedPort() {
    // Listening on port 0 makes the system pick a free port, which is read and then released.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The port offset that puts `channel` of `room` on `port`.
inline int OffsetFor(Channel channel, int room, int port) {
    return port - PortFor(channel, room, 0);
}

} // namespace kestrel::test
