#include "engine/core/text_channel.h"

#include "engine/core/session_hooks.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "net/record_socket.h"
#include "platform/engine_clock.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "protocol/core/wire_constants.h"

#include <QTcpSocket>
#include <utility>

namespace kestrel {

TextChannel::TextChannel(SessionState& state, PromptPort& prompts, TextChannelListener& listener,
                         SubsystemHooks& subsystems, SessionHooks& hooks, EngineClock& clock,
                         QObject* parent)
    : QObject(parent), state_(state), listener_(listener), subsystems_(subsystems), hooks_(hooks),
      clock_(clock),
      connect_(clock, prompts, Gbk(QT_TRANSLATE_NOOP("EngineText", "文字SOCKET没Connect成功"))) {
    connect(&connect_, &RetriedConnect::runningChanged, this, &TextChannel::connectingChanged);
}

TextChannel::~TextChannel() = default;

void TextChannel::Connect(const std::string& ownFullName, const std::string& server,
                          int portOffset) {
    if (socket_ || connect_.Wanted())
        return;
    state_.ownFullName = ownFullName;
    server_ = server;
    portOffset_ = portOffset;
    connect_.Start(server_, PortFor(Channel::Text, state_.roomIndex, portOffset_), state_.link,
                   [this](QTcpSocket* socket) {
                       if (socket)
                           Opened(socket);
                       else
                           emit connectFinished(false);
                   });
}

void TextChannel::Opened(QTcpSocket* socket) {
    socket_ = socket;
    socket_->setParent(this);
    // Chat and commands go out as the user acts; holding one back for the next gains nothing.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    hooks_.ConnectAudio(server_, PortFor(Channel::Audio, state_.roomIndex, portOffset_));

    decoder_ = RecordDecoder<CMsg>();
    received_.Clear();
    writerOk_ = true;
    receiveFailed_ = false;
    lossPending_ = false;
    connect(socket_, &QTcpSocket::readyRead, this, &TextChannel::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &TextChannel::OnConnectionLost);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TextChannel::OnConnectionLost);

    state_.loginTime = clock_.LocalTimeText();
    CMsg enter;
    enter.type = record_type::kEnter;
    enter.from = state_.ownFullName + state_.levelSuffixText;
    enter.to = Gbk("所有人");
    enter.text = state_.loginTime;
    SendRecord(enter);

    state_.serverAddress = server_;
    emit connectFinished(true);
    // Bytes that came with the connection were announced before anyone listened.
    if (socket_ && socket_->bytesAvailable() > 0)
        OnReadyRead();
}

void TextChannel::SendRecord(const CMsg& record) {
    if (!socket_ || !writerOk_)
        return;
    if (WriteRecord(*socket_, record)) {
        socket_->flush();
        return;
    }
    writerOk_ = false;
    listener_.SendFailed();
}

void TextChannel::SendCommand(CMsg record, char command) {
    if (state_.ownFullName.size() < 4)
        return;
    record.SetCommandHeader(state_.ownFullName, state_.entryLevel, command);
    SendRecord(record);
}

void TextChannel::OnReadyRead() {
    // While a record is being dispatched, the loop below reads on once it returns.
    if (!socket_ || receiveFailed_ || dispatching_ || !socket_->isOpen())
        return;
    dispatching_ = true;
    const DecodeStatus status = ReadRecords(*socket_, decoder_, received_, [this](CMsg& record) {
        listener_.RecordReceived(record);
        // The room logic consumes the command area and the user list of each record;
        // whatever the next record leaves out must not come back from this one.
        record.ResetHeader();
        record.userList.clear();
        return socket_ != nullptr && !receiveFailed_;
    });
    dispatching_ = false;
    if (retired_)
        std::exchange(retired_, nullptr)->deleteLater();
    if (!socket_ || receiveFailed_)
        return;
    if (status == DecodeStatus::Malformed)
        FailReceive();
    else if (lossPending_)
        OnConnectionLost();
}

void TextChannel::OnConnectionLost() {
    if (!socket_ || receiveFailed_)
        return;
    // A prompt the room logic opened for a record is still on screen: the channel must stay as
    // it is until that dispatch returns.
    if (dispatching_) {
        lossPending_ = true;
        return;
    }
    lossPending_ = false;
    // Records that arrived before the connection went are still handed on.
    OnReadyRead();
    if (socket_ && !receiveFailed_)
        FailReceive();
}

void TextChannel::FailReceive() {
    receiveFailed_ = true;
    writerOk_ = false;
    listener_.ReceiveFailed();
}

void TextChannel::Close() {
    if (socket_ && writerOk_ && state_.enterConfirmed) {
        CMsg leave;
        leave.m_bClose = 1;
        leave.type = record_type::kLeave;
        leave.from = state_.ownFullName;
        leave.text = subsystems_.MicrophoneOn() ? std::string() : state_.loginTime;
        if (WriteRecord(*socket_, leave))
            socket_->flush();
    }
    // The leave record is with the system now; the server's own close is not waited for.
    Release(false);
}

void TextChannel::TearDown() {
    Release(true);
}

void TextChannel::Release(bool abort) {
    connect_.Cancel();
    lossPending_ = false;
    writerOk_ = false;
    if (!socket_)
        return;
    socket_->disconnect(this);
    if (abort)
        socket_->abort();
    else
        socket_->disconnectFromHost();
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    // Inside a dispatch a prompt's event loop would carry out a deleteLater at once, under the
    // socket's own read notification.
    if (dispatching_)
        retired_ = socket;
    else
        socket->deleteLater();
}

} // namespace kestrel
