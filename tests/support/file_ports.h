// Stand-ins for the server's file ports: the upload port keeps what each connection sent, the
// download port serves known names as the server does.
#pragma once

#include "protocol/core/ports.h"
#include "tests/support/session_fakes.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::test {

// Stands in for the server's upload port: keeps what each connection sent until it closed.
// Reading can be held back, as a server that stopped taking bytes.
class UploadPort {
public:
    struct Connection {
        std::string bytes;
        bool closed = false;
    };
    std::deque<Connection> connections;
    bool reading = true;

    UploadPort() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                Connection& connection = connections.emplace_back();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, &connection] {
                    if (reading)
                        connection.bytes += socket->readAll().toStdString();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, [socket, &connection] {
                    if (socket->isOpen())
                        connection.bytes += socket->readAll().toStdString();
                    connection.closed = true;
                });
            }
        });
    }
    bool Listen(int port) { return server_.listen(QHostAddress::LocalHost, port); }
    int port() const { return server_.serverPort(); }
    void Close() { server_.close(); }

private:
    QTcpServer server_;
};

// Stands in for the server's download port: gathers what the client sends until it is a
// known name, then sends that name's bytes and closes, or keeps the connection open when
// told to. Names it does not know get silence, as a server whose upload never came.
class DownloadPort {
public:
    struct Reply {
        std::string bytes;
        bool close = true;
        // Sends only this many bytes until Resume(), as a slow line would.
        std::size_t pauseAt = std::string::npos;
    };
    std::map<std::string, Reply> replies;
    std::vector<std::string> requested; // names served, in order
    std::string lastGathered;           // what the latest connection sent so far
    int connections = 0;

    DownloadPort() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                auto gathered = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, gathered] {
                    *gathered += socket->readAll().toStdString();
                    lastGathered = *gathered;
                    const auto reply = replies.find(*gathered);
                    if (reply == replies.end())
                        return;
                    requested.push_back(*gathered);
                    const Reply& answer = reply->second;
                    const std::size_t now = std::min(answer.pauseAt, answer.bytes.size());
                    socket->write(answer.bytes.data(), static_cast<qint64>(now));
                    if (now < answer.bytes.size()) {
                        paused_ = socket;
                        rest_ = {answer.bytes.substr(now), answer.close};
                    } else if (answer.close) {
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    bool Listen(int port) { return server_.listen(QHostAddress::LocalHost, port); }
    int port() const { return server_.serverPort(); }
    void Close() { server_.close(); }
    // Sends what a paused reply held back.
    void Resume() {
        if (!paused_)
            return;
        paused_->write(rest_.bytes.data(), static_cast<qint64>(rest_.bytes.size()));
        if (rest_.close)
            paused_->disconnectFromHost();
        paused_ = nullptr;
    }

private:
    QTcpServer server_;
    QTcpSocket* paused_ = nullptr;
    Reply rest_;
};

// Listens on a free pair of ports for `room`'s upload and download channels (they lie 100 apart
// for any offset) and returns the offset that reaches them; nullopt when none was found.
inline std::optional<int> ListenOnFilePorts(UploadPort& upload, DownloadPort& download, int room) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!upload.Listen(0))
            continue;
        const int offset = OffsetFor(Channel::FileUpload, room, upload.port());
        if (download.Listen(PortFor(Channel::FileDownload, room, offset)))
            return offset;
        upload.Close();
    }
    return std::nullopt;
}

} // namespace kestrel::test
