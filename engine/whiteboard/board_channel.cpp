#include "engine/whiteboard/board_channel.h"

#include "net/record_socket.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"

#include <QTcpSocket>

namespace kestrel {

BoardChannel::BoardChannel(PromptPort& prompts, EngineClock& clock, QObject* parent)
    : QObject(parent), prompts_(prompts),
      connect_(clock, prompts, Gbk(QT_TRANSLATE_NOOP("EngineText", "白板SOCKET没Connect成功"))) {
    connect(&connect_, &RetriedConnect::runningChanged, this, &BoardChannel::connectingChanged);
}

BoardChannel::~BoardChannel() {
    if (socket_)
        socket_->disconnect(this);
}

void BoardChannel::Connect(const std::string& host, int port, LinkSecurity& link) {
    if (socket_ || connect_.Wanted())
        return;
    connect_.Start(host, port, link, [this](QTcpSocket* socket) {
        if (socket)
            Opened(socket);
        else
            emit connectFinished(false);
    });
}

void BoardChannel::Opened(QTcpSocket* socket) {
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_ = socket;
    decoder_ = RecordDecoder<CBaibanMsg>();
    received_.Reset();
    writerOk_ = true;
    readerOk_ = true;
    connect(socket_, &QTcpSocket::readyRead, this, &BoardChannel::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &BoardChannel::OnConnectionLost);
    connect(socket_, &QTcpSocket::errorOccurred, this, &BoardChannel::OnConnectionLost);
    emit connectFinished(true);
    // Bytes that came with the connection were announced before anyone listened.
    if (socket_ && socket_->bytesAvailable() > 0)
        OnReadyRead();
}

BoardChannel::SendResult BoardChannel::Send(CBaibanMsg& record) {
    if (!socket_)
        return SendResult::NoChannel;
    if (sendCount_ >= kSendsPerWindow) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "发送白板信息速度过快。")));
        return SendResult::RateLimited;
    }
    if (writerOk_) {
        if (WriteRecord(*socket_, record))
            socket_->flush();
        else
            writerOk_ = false; // silent; nothing more is written until the channel reopens
    }
    record.changed = 0;
    ++sendCount_;
    return SendResult::Sent;
}

void BoardChannel::OnReadyRead() {
    if (!socket_ || !readerOk_)
        return;
    std::optional<CBaibanMsg> last;
    received_.Reset();
    const DecodeStatus status = ReadRecords(*socket_, decoder_, received_, [&](CBaibanMsg& record) {
        last = record;
        // Each record is read onto a reset one: nothing of the previous one rides along.
        record.Reset();
        return true;
    });
    if (status == DecodeStatus::Malformed) {
        StopReading();
        return;
    }
    if (last)
        emit recordReceived(*last);
}

void BoardChannel::OnConnectionLost() {
    if (!socket_ || !readerOk_)
        return;
    // Whole records that arrived before the connection went still count; a record cut off
    // by the end of the connection is dropped, never applied in part.
    OnReadyRead();
    StopReading();
}

void BoardChannel::StopReading() {
    readerOk_ = false;
    decoder_ = RecordDecoder<CBaibanMsg>();
}

void BoardChannel::Close() {
    connect_.Cancel();
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    writerOk_ = false;
    readerOk_ = false;
    socket->disconnect(this);
    // What was written goes to the system now; the peer's side of the close is not waited for.
    socket->flush();
    socket->disconnectFromHost();
    // Closing may come from inside the socket's own notification.
    socket->deleteLater();
}

} // namespace kestrel
