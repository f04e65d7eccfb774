// Local listeners in place of a room server's audio and video ports.
#pragma once

#include "protocol/core/ports.h"
#include "tests/support/session_fakes.h"
#include "tests/support/wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <string>

namespace kestrel::test {

// Stands in for the server's audio or video port when nobody else is in the room: it only
// collects what each connection sends, and can send bytes itself.
class MediaPort {
public:
    struct Connection {
        std::string bytes;
        bool closed = false;
    };
    std::deque<Connection> connections;

    MediaPort() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                Connection& connection = connections.emplace_back();
                peer_ = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, [socket, &connection] {
                    connection.bytes += socket->readAll().toStdString();
                });
                QObject::connect(socket, &QTcpSocket::disconnected,
                                 [&connection] { connection.closed = true; });
            }
        });
    }
    bool Listen(int port) { return server_.listen(QHostAddress::LocalHost, port); }
    int port() const { return server_.serverPort(); }
    void Close() { server_.close(); }
    void Send(const QByteArray& bytes) {
        peer_->write(bytes);
        peer_->flush();
    }
    bool WaitBytes(std::size_t connection, std::size_t count) {
        return WaitUntil([&] {
            return connections.size() > connection && connections[connection].bytes.size() >= count;
        });
    }
    bool WaitClosed(std::size_t connection) {
        return WaitUntil(
            [&] { return connections.size() > connection && connections[connection].closed; });
    }

private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
};

// Listens on the audio and video ports of `room` for some port offset, which it returns; -1
// when no free pair was found.
inline int ListenOnMediaPorts(MediaPort& audio, MediaPort& video, int room) {
    // The two ports lie 200 apart for any offset: find a free pair.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!audio.Listen(0))
            continue;
        const int offset = OffsetFor(Channel::Audio, room, audio.port());
        if (video.Listen(PortFor(Channel::Video, room, offset)))
            return offset;
        audio.Close();
    }
    return -1;
}

} // namespace kestrel::test
