#include "engine/core/text_channel.h"

#include "engine/core/session_hooks.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "net/record_socket.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "protocol/core/wire_constants.h"

#include <QTcpSocket>

namespace kestrel {

namespace {
// How long the leave record may take to leave before the socket is closed anyway.
constexpr int kCloseWaitMs = 2000;
} // namespace

TextChannel::TextChannel(SessionState& state, PromptPort& prompts, TextChannelListener& listener,
                         SubsystemHooks& subsystems, SessionHooks& hooks, EngineClock& clock,
                         QObject* parent)
    : QObject(parent), state_(state), prompts_(prompts), listener_(listener),
      subsystems_(subsystems), hooks_(hooks), clock_(clock) {}

TextChannel::~TextChannel() {
    DeleteSocket();
}

bool TextChannel::Connect(const std::string& ownFullName, const std::string& server,
                          int portOffset) {
    if (socket_)
        return true;
    state_.ownFullName = ownFullName;
    socket_ = new QTcpSocket(this);
    const QString host = QString::fromStdString(server);
    const auto port = static_cast<quint16>(PortFor(Channel::Text, state_.roomIndex, portOffset));
    for (;;) {
        socket_->connectToHost(host, port);
        if (socket_->waitForConnected(connectTimeoutMs_))
            break;
        socket_->abort();
        if (!prompts_.Question(Gbk("文字SOCKET没Connect成功"))) {
            DeleteSocket();
            return false;
        }
    }

    // Chat and commands go out as the user acts; holding one back for the next gains nothing.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    hooks_.ConnectAudio(server, PortFor(Channel::Audio, state_.roomIndex, portOffset));

    decoder_ = RecordDecoder<CMsg>();
    received_.Clear();
    writerOk_ = true;
    receiveFailed_ = false;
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

    state_.serverAddress = server;
    return true;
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
    if (!socket_ || receiveFailed_ || !socket_->isOpen())
        return;
    const DecodeStatus status = ReadRecords(*socket_, decoder_, received_, [this](CMsg& record) {
        listener_.RecordReceived(record);
        // The room logic consumes the command area and the user list of each record;
        // whatever the next record leaves out must not come back from this one.
        record.ResetHeader();
        record.userList.clear();
        return socket_ != nullptr && !receiveFailed_;
    });
    if (status == DecodeStatus::Malformed)
        FailReceive();
}

void TextChannel::OnConnectionLost() {
    if (!socket_ || receiveFailed_)
        return;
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
    if (!socket_)
        return;
    if (writerOk_ && state_.enterConfirmed) {
        CMsg leave;
        leave.m_bClose = 1;
        leave.type = record_type::kLeave;
        leave.from = state_.ownFullName;
        leave.text = subsystems_.MicrophoneOn() ? std::string() : state_.loginTime;
        if (WriteRecord(*socket_, leave))
            socket_->flush();
    }
    socket_->disconnect(this);
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->waitForDisconnected(kCloseWaitMs);
    DeleteSocket();
}

void TextChannel::TearDown() {
    if (!socket_)
        return;
    writerOk_ = false;
    socket_->disconnect(this);
    socket_->abort();
    // Tear-down may come from inside the socket's own read notification.
    socket_->deleteLater();
    socket_ = nullptr;
}

void TextChannel::DeleteSocket() {
    if (socket_)
        socket_->disconnect(this);
    delete socket_;
    socket_ = nullptr;
    writerOk_ = false;
}

} // namespace kestrel
