// Pieces the benchmarks share: a session link and a prompt port that do nothing, and a TCP echo
// on a thread of its own to time the network beside the code under test.
#pragma once

#include "engine/core/session_link.h"
#include "platform/prompt_port.h"

#include <QAbstractSocket>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <future>
#include <memory>

namespace kestrel::bench {

class SilentLink : public SessionLink {
public:
    void SendRecord(const CMsg&) override {}
    void SendCommand(CMsg, char) override {}
    void TearDownTextChannel() override {}
    void EndSession(SessionEnd) override {}
};

class SilentPrompt : public PromptPort {
public:
    void Message(MessageKind, const std::string&) override {}
    bool Question(const std::string&) override { return false; }
    std::optional<std::string> InputText(const std::string&, const Check<std::string>&) override {
        return std::nullopt;
    }
    std::optional<RoomSettingsInput> InputRoomSettings(const Check<RoomSettingsInput>&) override {
        return std::nullopt;
    }
};

// Starts an echo server on loopback in `thread` (stopped with quit() and wait()); its port.
inline quint16 StartEcho(std::unique_ptr<QThread>& thread) {
    std::promise<quint16> ready;
    auto port = ready.get_future();
    thread.reset(QThread::create([&ready] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
            QTcpSocket* socket = listener.nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket] { socket->write(socket->readAll()); });
        });
        ready.set_value(listener.serverPort());
        QEventLoop().exec(); // until quit()
    }));
    thread->start();
    return port.get();
}

} // namespace kestrel::bench
