// Voice and video of one room visit, headless: the audio and video channels, the voice floor,
// the recorder and player threads, the camera, coding and the two pictures. The desktop and
// console clients call the control methods (the main window's buttons 1024, 1025, 1071, 1072
// and check boxes 1082, 1083) and render what the signals report; the session reaches it through
// SessionHooks and the text channel's floor commands through the room.
//
// Until SetDevices is called the room has neither voice nor video: nothing connects.
#pragma once

#include "engine/media/media_channel.h"
#include "engine/media/media_devices.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrel {

class EngineClock;
class EngineTimer;
class Player;
class PromptPort;
class Recorder;
class Roster;
class SessionLink;
struct SessionState;

// The voice floor as this client sees it.
enum class FloorState {
    Listening, // not holding the floor, no recorder
    Talking,   // holding the floor, recording and sending
    Draining,  // gave the floor up; the recorder stays until the server confirms
};

// The control strings of the media channels.
inline constexpr char kGiveUpByte = 'q';
inline constexpr std::string_view kCloseVoice = "closevoice";
inline constexpr std::string_view kCloseVideo = "closevideo";

class Media : public QObject {
    Q_OBJECT
public:
    Media(SessionState& state, SessionLink& link, PromptPort& prompts, Roster& roster,
          EngineClock& clock, QObject* parent = nullptr);
    ~Media() override;

    // The devices and codecs to use; voice and video are on from now on.
    void SetDevices(MediaDevices devices);
    bool Enabled() const { return enabled_; }
    // Where "recording.log" goes.
    void SetDataRoot(std::filesystem::path root);
    // 20 ms recorder blocks and a playback buffer to match, from the next recorder and player
    // on; otherwise 100 ms blocks.
    void SetLowLatency(bool lowLatency);

    // --- The session
    // The audio channel; each connect starts a new player, ending the previous one.
    void ConnectAudio(const std::string& server, int port);
    void ConnectVideo(const std::string& server, int port);
    // Capture off, camera and codecs released.
    void StopMedia();
    // The recorder and player threads are ended and joined.
    void ForgetWorkers();
    // The floor and video sending are dropped; open channels get their close strings and close.
    void CloseMediaChannels();

    // --- The text channel
    // 'x', 'y' or 'h' about user `name` (bare, GBK) with that user's image.
    void FloorCommand(char command, const std::string& name, int image);
    // Whether the own microphone is on (a recorder exists).
    bool MicrophoneOn() const { return recorder_ != nullptr; }

    // --- The main window's controls
    // 1024 "传送语音": connects the audio channel when down; asks for the floor when not held,
    // or resumes recording when held.
    void Talk();
    // 1025 "取消传送语音": gives the floor up.
    void StopTalking();
    // 1071 "传送视频": only while holding the floor; starts capture and sending.
    void StartVideo();
    // 1072 "取消传送视频": stops sending; the camera goes off and the local area is erased.
    void StopVideo();
    // 1082 "静音", after the box toggled to `checked`: leaves the audio channel, or reconnects it
    // when it is down.
    void MuteClicked(bool checked);
    // 1083 "不显示视频", after the box toggled to `checked`: leaves the video channel, or
    // reconnects it when it is down.
    void HideVideoClicked(bool checked);

    // --- File downloads
    // A download starts: while video is being sent, the video channel closes for the downloads
    // (once for a whole queue of them).
    void PauseVideoForDownload();
    // The download queue is empty: a video channel closed for it connects again.
    void ResumeVideoAfterDownloads();
    bool VideoPausedForDownload() const { return videoClosedForDownload_; }

    // --- State
    FloorState Floor() const;
    bool MayTalk() const { return mayTalk_; }
    bool SendingVideo() const { return sendVideo_; }
    bool Capturing() const { return capturing_; }
    bool AudioConnected() const { return audio_.IsConnected(); }
    bool VideoConnected() const { return video_.IsConnected(); }
    // The floor holder's bare name (GBK) as the server last named it; empty while free.
    const std::string& Holder() const { return holder_; }

signals:
    // A captured frame as the local area shows it; a null image erases the area (its idle look):
    // sending stopped.
    void localPicture(const QImage& picture);
    // A received picture at its decoded size; a null image erases the remote area: the floor was
    // freed, or no picture came for 3 s.
    void remotePicture(const QImage& picture);
    // The own floor state changed.
    void floorChanged(kestrel::FloorState state);
    // The server named the floor holder (bare name, GBK), or freed the floor (empty).
    void holderChanged(const std::string& name);
    // Talk was asked for while `holder` (bare name, GBK), not this user, holds the floor.
    void floorHeldByOther(const std::string& holder);
    void sendingVideoChanged(bool sending);
    void audioConnectedChanged(bool connected);
    void videoConnectedChanged(bool connected);

private:
    void AudioConnectFinished(bool connected);
    void ReconnectAudio();
    void ReconnectVideo();
    void StartTalking();
    void StartPlayback();
    void SendBlock(const QByteArray& samples);
    void SendFloorCommand(char command);
    void SetSendVideo(bool sending);
    void NotifyFloor();
    void StartCapture();
    void StopCapture();
    void StopCamera();
    void ShowRemoteIdle();
    void OnCaptureFrame(const QByteArray& frame);
    void OnVideoData(const QByteArray& bytes);
    void ShowRemote(const QByteArray& picture);
    void ShowDeviceFailure(const std::string& message);
    // The microphone would not open: the floor goes back and the user hears what to do.
    void RecordingFailed(const std::string& message);

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompts_;
    Roster& roster_;
    MediaDevices devices_;
    bool enabled_ = false;
    std::filesystem::path dataRoot_;
    bool lowLatency_ = false;

    MediaChannel audio_;
    MediaChannel video_;
    std::unique_ptr<EngineTimer> videoPause_;
    std::unique_ptr<EngineTimer> remoteIdle_;

    // Written here, read by the recorder's thread.
    std::atomic<bool> mayTalk_ = false;
    bool sendVideo_ = false;
    bool videoClosedForDownload_ = false;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Player> player_;
    FloorState reportedFloor_ = FloorState::Listening;
    std::string holder_;

    std::unique_ptr<media::Camera> camera_;
    std::unique_ptr<media::VideoEncoder> encoder_;
    std::unique_ptr<media::VideoDecoder> decoder_;
    std::unique_ptr<media::PictureSplitter> splitter_;
    bool cameraMade_ = false;
    bool capturing_ = false;
    bool captureStarted_ = false;
    bool showLocal_ = true;
    bool showRemote_ = true;
};

} // namespace kestrel
