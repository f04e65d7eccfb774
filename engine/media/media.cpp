#include "engine/media/media.h"

#include "engine/chat/roster.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "engine/media/player.h"
#include "engine/media/recorder.h"
#include "platform/engine_clock.h"
#include "platform/media/audio_format.h"
#include "platform/media/video_frame.h"
#include "platform/prompt_port.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/wire_constants.h"

#include <utility>

namespace kestrel {

namespace {
// The most one read hands on: a playback block, or bytes for the picture splitter.
constexpr int kAudioReadBytes = 5000;
constexpr int kVideoReadBytes = 50000;
// What may wait to be sent before further blocks are dropped: 2 s of sound, a few pictures.
constexpr int kAudioBacklogBytes = media::kMaxPlaybackQueueBytes;
constexpr int kVideoBacklogBytes = 5 * media::kMaxCodedPictureBytes;
// A picture still being gathered is shown once the sender's bytes pause this long: senders
// send one whole picture at a time, so waiting for the next start code would delay every one.
constexpr int kVideoPauseMs = 10;
// The playback buffer holds two recorder blocks: one playing, one waiting.
constexpr int kPlaybackBlocks = 2;
// Nothing on the wire says a sender stopped: a received picture this old is taken as stopped.
constexpr int kRemoteIdleMs = 3000;

QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

Media::Media(SessionState& state, SessionLink& link, PromptPort& prompts, Roster& roster,
             EngineClock& clock, QObject* parent)
    : QObject(parent), state_(state), link_(link), prompts_(prompts), roster_(roster),
      audio_(clock, prompts, Gbk(QT_TRANSLATE_NOOP("EngineText", "声音SOCKET没Connect成功")),
             kAudioReadBytes, kAudioBacklogBytes),
      video_(clock, prompts, Gbk(QT_TRANSLATE_NOOP("EngineText", "SOCKET没连接成功")),
             kVideoReadBytes, kVideoBacklogBytes),
      videoPause_(clock.CreateTimer()), remoteIdle_(clock.CreateTimer()) {
    connect(&audio_, &MediaChannel::connectFinished, this, &Media::AudioConnectFinished);
    connect(&audio_, &MediaChannel::connectedChanged, this, &Media::audioConnectedChanged);
    connect(&audio_, &MediaChannel::bytesReceived, this, [this](const QByteArray& samples) {
        if (player_)
            player_->Play(samples);
    });
    connect(&video_, &MediaChannel::connectedChanged, this, &Media::videoConnectedChanged);
    connect(&video_, &MediaChannel::bytesReceived, this, &Media::OnVideoData);
}

Media::~Media() = default;

void Media::SetDevices(MediaDevices devices) {
    devices_ = std::move(devices);
    enabled_ = true;
    decoder_ = devices_.decoder ? devices_.decoder() : nullptr;
    splitter_ = devices_.splitter ? devices_.splitter() : nullptr;
}

void Media::SetDataRoot(std::filesystem::path root) {
    dataRoot_ = std::move(root);
}

void Media::SetLowLatency(bool lowLatency) {
    lowLatency_ = lowLatency;
}

// --- The session

void Media::ConnectAudio(const std::string& server, int port) {
    if (enabled_)
        audio_.Connect(server, port, state_.link);
}

void Media::ConnectVideo(const std::string& server, int port) {
    if (enabled_)
        video_.Connect(server, port, state_.link);
}

void Media::ReconnectAudio() {
    ConnectAudio(state_.serverAddress,
                 PortFor(Channel::Audio, state_.roomIndex, state_.portOffset));
}

void Media::ReconnectVideo() {
    ConnectVideo(state_.serverAddress,
                 PortFor(Channel::Video, state_.roomIndex, state_.portOffset));
}

void Media::AudioConnectFinished(bool connected) {
    if (connected)
        StartPlayback();
}

void Media::StopMedia() {
    StopCapture();
    videoPause_->Stop();
    remoteIdle_->Stop();
    camera_.reset();
    cameraMade_ = false;
    encoder_.reset();
    decoder_.reset();
    splitter_.reset();
}

void Media::ForgetWorkers() {
    recorder_.reset();
    player_.reset();
    NotifyFloor();
}

void Media::CloseMediaChannels() {
    mayTalk_ = false;
    SetSendVideo(false);
    audio_.Close(Bytes(kCloseVoice));
    video_.Close(Bytes(kCloseVideo));
    NotifyFloor();
}

// --- Threads

void Media::StartTalking() {
    if (!enabled_)
        return;
    // Never two recorders, never the microphone opened twice: the last one ends first.
    recorder_.reset();
    const int blockBytes = lowLatency_ ? media::kLowLatencyBlockBytes : media::kDefaultBlockBytes;
    recorder_ = std::make_unique<Recorder>(devices_.microphone, mayTalk_, blockBytes,
                                           dataRoot_ / "recording.log");
    connect(recorder_.get(), &Recorder::blockRecorded, this, &Media::SendBlock);
    connect(recorder_.get(), &Recorder::failed, this, &Media::RecordingFailed);
    recorder_->Start();
}

void Media::StartPlayback() {
    // The player of an earlier connection ends before the new one opens the speaker.
    player_.reset();
    const int blockBytes = lowLatency_ ? media::kLowLatencyBlockBytes : media::kDefaultBlockBytes;
    player_ = std::make_unique<Player>(devices_.speaker, kPlaybackBlocks * blockBytes);
    connect(player_.get(), &Player::failed, this, &Media::ShowDeviceFailure);
}

void Media::SendBlock(const QByteArray& samples) {
    // Recorded before the floor went: it stays here.
    if (mayTalk_)
        audio_.WriteMedia(samples);
}

void Media::ShowDeviceFailure(const std::string& message) {
    prompts_.Warn(message);
}

void Media::RecordingFailed(const std::string& message) {
    // Nobody else could talk while the floor stays with a microphone that records nothing.
    if (mayTalk_) {
        mayTalk_ = false;
        audio_.WriteControl(QByteArray(1, kGiveUpByte));
        SendFloorCommand(command::kFloorGiveUp);
    }
    SetSendVideo(false);
    // The failed recorder is the sender of this signal: it goes once the signal has returned.
    if (recorder_)
        recorder_.release()->deleteLater();
    NotifyFloor();
    prompts_.Warn(message);
}

// --- The floor

void Media::FloorCommand(char command, const std::string& name, int image) {
    switch (command) {
    case command::kFloorGranted:
        mayTalk_ = true;
        StartTalking();
        roster_.MarkHolder(name, HolderSlot::VoiceFloor, image);
        break;
    case command::kFloorToOther:
    case command::kFloorFreed:
        SetSendVideo(false);
        mayTalk_ = false;
        recorder_.reset();
        if (command == command::kFloorToOther)
            roster_.MarkHolder(name, HolderSlot::VoiceFloor, image);
        else
            roster_.SetUserImage(name, image);
        break;
    default:
        return;
    }
    // Whoever sent pictures stopped with the floor.
    if (command == command::kFloorFreed)
        ShowRemoteIdle();
    holder_ = command == command::kFloorFreed ? std::string() : name;
    NotifyFloor();
    emit holderChanged(holder_);
}

void Media::Talk() {
    if (!enabled_)
        return;
    if (!audio_.IsConnected())
        ReconnectAudio();
    if (!mayTalk_) {
        SendFloorCommand(command::kFloorRequest);
        // The request waits while another holds the floor: say who, so the click is not lost.
        if (!holder_.empty() && !SameUser(holder_, state_.OwnName()))
            emit floorHeldByOther(holder_);
        return;
    }
    if (!recorder_) {
        StartTalking();
        NotifyFloor();
    }
}

void Media::StopTalking() {
    mayTalk_ = false;
    if (recorder_) {
        audio_.WriteControl(QByteArray(1, kGiveUpByte));
        SendFloorCommand(command::kFloorGiveUp);
    }
    SetSendVideo(false);
    NotifyFloor();
}

void Media::MuteClicked(bool checked) {
    if (!enabled_)
        return;
    if (checked && audio_.IsConnected()) {
        mayTalk_ = false;
        if (recorder_)
            SendFloorCommand(command::kFloorGiveUp);
        audio_.Close(Bytes(kCloseVoice));
        NotifyFloor();
    } else if (!audio_.IsConnected()) {
        ReconnectAudio();
    }
}

void Media::SendFloorCommand(char command) {
    CMsg record;
    record.from = state_.ownFullName;
    link_.SendCommand(record, command);
}

FloorState Media::Floor() const {
    if (mayTalk_)
        return FloorState::Talking;
    return recorder_ ? FloorState::Draining : FloorState::Listening;
}

void Media::NotifyFloor() {
    const FloorState now = Floor();
    if (now == reportedFloor_)
        return;
    reportedFloor_ = now;
    emit floorChanged(now);
}

// --- Video

void Media::StartVideo() {
    if (!enabled_)
        return;
    if (!mayTalk_) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "在发音状态下才能传本地视频")));
        return;
    }
    if (!video_.IsConnected())
        ReconnectVideo();
    StartCapture();
    SetSendVideo(true);
}

void Media::StopVideo() {
    SetSendVideo(false);
}

void Media::HideVideoClicked(bool checked) {
    if (!enabled_)
        return;
    if (checked && video_.IsConnected())
        video_.Close(Bytes(kCloseVideo));
    else if (!video_.IsConnected())
        ReconnectVideo();
}

void Media::PauseVideoForDownload() {
    if (videoClosedForDownload_ || !sendVideo_)
        return;
    if (video_.IsConnected())
        video_.Close(Bytes(kCloseVideo));
    videoClosedForDownload_ = true;
}

void Media::ResumeVideoAfterDownloads() {
    if (!videoClosedForDownload_)
        return;
    if (!video_.IsConnected())
        ReconnectVideo();
    videoClosedForDownload_ = false;
}

void Media::SetSendVideo(bool sending) {
    if (sendVideo_ == sending)
        return;
    sendVideo_ = sending;
    // The camera serves sending only: once sending stops it goes off and the local area shows its
    // idle look, so it never seems to be sending still.
    if (!sending)
        StopCamera();
    emit sendingVideoChanged(sending);
}

void Media::StartCapture() {
    if (capturing_)
        return;
    capturing_ = true;
    showLocal_ = true;
    showRemote_ = true;
    if (!cameraMade_) {
        cameraMade_ = true;
        camera_ = devices_.camera ? devices_.camera() : nullptr;
        if (camera_) {
            connect(camera_.get(), &media::Camera::frameCaptured, this, &Media::OnCaptureFrame);
            encoder_ = devices_.encoder ? devices_.encoder() : nullptr;
        }
    }
    // Without a camera nothing starts and nothing is said: remote video still shows.
    if (!camera_)
        return;
    QString reason;
    captureStarted_ = camera_->Start(&reason);
    if (!captureStarted_)
        prompts_.Warn("Unable to start the capture");
}

void Media::StopCamera() {
    if (!capturing_)
        return;
    capturing_ = false;
    if (camera_ && captureStarted_)
        camera_->Stop();
    captureStarted_ = false;
    emit localPicture(QImage());
}

void Media::StopCapture() {
    if (!capturing_)
        return;
    showLocal_ = false;
    showRemote_ = false;
    StopCamera();
    ShowRemoteIdle();
}

void Media::ShowRemoteIdle() {
    remoteIdle_->Stop();
    emit remotePicture(QImage());
}

void Media::OnCaptureFrame(const QByteArray& frame) {
    // A short frame is never read past its end.
    if (frame.size() < media::kFrameBytes)
        return;
    if (showLocal_ && devices_.frameToImage)
        emit localPicture(devices_.frameToImage(frame));
    if (!sendVideo_ || !encoder_ || !video_.IsConnected())
        return;
    if (const std::optional<QByteArray> picture = encoder_->Encode(frame))
        video_.WriteMedia(*picture);
}

void Media::OnVideoData(const QByteArray& bytes) {
    if (!splitter_)
        return;
    for (const QByteArray& picture : splitter_->Feed(bytes))
        ShowRemote(picture);
    videoPause_->Start(kVideoPauseMs, true, [this] {
        if (!splitter_)
            return;
        if (const std::optional<QByteArray> picture = splitter_->Flush())
            ShowRemote(*picture);
    });
}

void Media::ShowRemote(const QByteArray& picture) {
    if (!showRemote_ || !decoder_)
        return;
    const QImage image = decoder_->Decode(picture);
    if (image.isNull())
        return;
    emit remotePicture(image);
    remoteIdle_->Start(kRemoteIdleMs, true, [this] { ShowRemoteIdle(); });
}

} // namespace kestrel
