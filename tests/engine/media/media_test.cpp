#include "engine/core/session.h"
#include "engine/media/media.h"
#include "engine/media/player.h"
#include "engine/room/room.h"
#include "tests/support/media_fakes.h"
#include "tests/support/media_port.h"
#include "tests/support/room_fixture.h"
#include "tests/support/session_fakes.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// Notes the thread every message box is shown from.
class ThreadNotingPrompt : public ScriptedPrompt {
public:
    void Message(MessageKind kind, const std::string& text) override {
        threads.push_back(QThread::currentThread());
        ScriptedPrompt::Message(kind, text);
    }
    std::vector<QThread*> threads;
};

constexpr int kRoom = 3;

// A room with fake devices whose audio and video ports are two local stand-ins.
struct MediaRoom {
    MediaRoom() {
        state.ownFullName = MakeFullName(3, 2, "me", "");
        state.serverAddress = "127.0.0.1";
        state.roomIndex = kRoom;
        state.portOffset = ListenOnMediaPorts(audioPort, videoPort, kRoom);
        media.SetDataRoot(dataRoot.path().toStdString());
        media.SetDevices(rig.Devices());
        QObject::connect(&media, &Media::localPicture,
                         [this](const QImage& picture) { local.push_back(picture); });
        QObject::connect(&media, &Media::remotePicture,
                         [this](const QImage& picture) { remote.push_back(picture); });
    }

    int AudioPortNumber() const { return PortFor(Channel::Audio, kRoom, state.portOffset); }
    int VideoPortNumber() const { return PortFor(Channel::Video, kRoom, state.portOffset); }

    void ConnectAudio() {
        const std::size_t before = audioPort.connections.size();
        media.ConnectAudio(state.serverAddress, AudioPortNumber());
        ASSERT_TRUE(WaitUntil(
            [&] { return media.AudioConnected() && audioPort.connections.size() > before; }));
    }
    void ConnectVideo() {
        media.ConnectVideo(state.serverAddress, VideoPortNumber());
        ASSERT_TRUE(WaitUntil([&] { return media.VideoConnected(); }));
    }
    // Given the floor, recording, and one block of "a" sent.
    void Talk() {
        ConnectAudio();
        media.FloorCommand('x', "me", 3);
        ASSERT_TRUE(rig.microphone.WaitOpen());
        ASSERT_TRUE(rig.microphone.Speak(Block('a')));
        ASSERT_TRUE(audioPort.WaitBytes(0, 800));
    }
    std::string& AudioBytes() { return audioPort.connections.at(0).bytes; }

    static QByteArray Block(char sample, int size = 800) { return QByteArray(size, sample); }

    QTemporaryDir dataRoot;
    SessionState state;
    RecordingLink link{state};
    ThreadNotingPrompt prompt;
    RecordingHooks hooks;
    ManualClock clock;
    // Outlives the room, whose threads end their devices as they are joined.
    MediaRig rig;
    Room room{state, link, prompt, hooks, clock};
    Media& media = room.media();
    MediaPort audioPort;
    MediaPort videoPort;
    std::vector<QImage> local;
    std::vector<QImage> remote;
};

std::string Str(const QByteArray& bytes) {
    return bytes.toStdString();
}

TEST(MediaFloorTest, EachStateAnswersEachControlAndCommand) {
    enum class From { Listening, Talking, Draining };
    enum class Event { Talk, GiveUp, Mute, Granted, ToOther, Freed };
    const std::string spoken = Str(MediaRoom::Block('b'));
    const std::string close = "closevoice";
    struct Case {
        From from;
        Event event;
        FloorState after;
        std::string commands; // on the text channel
        std::string audio;    // on the audio channel, up to the session's close
        int recordersStarted;
        int recordersEnded;
    } cases[] = {
        {From::Listening, Event::Talk, FloorState::Listening, "v", close, 0, 0},
        {From::Listening, Event::GiveUp, FloorState::Listening, "", close, 0, 0},
        {From::Listening, Event::Mute, FloorState::Listening, "", close, 0, 0},
        {From::Listening, Event::Granted, FloorState::Talking, "", spoken + close, 1, 0},
        {From::Listening, Event::ToOther, FloorState::Listening, "", close, 0, 0},
        {From::Listening, Event::Freed, FloorState::Listening, "", close, 0, 0},
        {From::Talking, Event::Talk, FloorState::Talking, "", spoken + close, 0, 0},
        {From::Talking, Event::GiveUp, FloorState::Draining, "w", "q" + close, 0, 0},
        {From::Talking, Event::Mute, FloorState::Draining, "w", close, 0, 0},
        {From::Talking, Event::Granted, FloorState::Talking, "", spoken + close, 1, 1},
        {From::Talking, Event::ToOther, FloorState::Listening, "", close, 0, 1},
        {From::Talking, Event::Freed, FloorState::Listening, "", close, 0, 1},
        {From::Draining, Event::Talk, FloorState::Draining, "v", close, 0, 0},
        {From::Draining, Event::GiveUp, FloorState::Draining, "w", "q" + close, 0, 0},
        {From::Draining, Event::Mute, FloorState::Draining, "w", close, 0, 0},
        {From::Draining, Event::Granted, FloorState::Talking, "", spoken + close, 1, 1},
        {From::Draining, Event::ToOther, FloorState::Listening, "", close, 0, 1},
        {From::Draining, Event::Freed, FloorState::Listening, "", close, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string label = "case " + std::to_string(&c - cases);
        MediaRoom r;
        if (c.from == From::Listening)
            r.ConnectAudio();
        else
            r.Talk();
        if (c.from == From::Draining) {
            r.media.StopTalking();
            ASSERT_TRUE(r.audioPort.WaitBytes(0, 801)) << label;
        }
        ASSERT_EQ(r.media.Floor(), static_cast<FloorState>(c.from)) << label;
        const std::size_t before = r.AudioBytes().size();
        const int opens = r.rig.microphone.opens();
        const int closes = r.rig.microphone.closes();
        r.link.sent.clear();
        r.link.commands.clear();

        switch (c.event) {
        case Event::Talk:
            r.media.Talk();
            break;
        case Event::GiveUp:
            r.media.StopTalking();
            break;
        case Event::Mute:
            r.media.MuteClicked(true);
            break;
        case Event::Granted:
            r.media.FloorCommand('x', "me", 3);
            break;
        case Event::ToOther:
            r.media.FloorCommand('y', "bob", 4);
            break;
        case Event::Freed:
            r.media.FloorCommand('h', "me", 3);
            break;
        }
        EXPECT_EQ(r.media.Floor(), c.after) << label;
        EXPECT_EQ(r.media.MicrophoneOn(), c.after != FloorState::Listening) << label;
        EXPECT_EQ(std::string(r.link.commands.begin(), r.link.commands.end()), c.commands) << label;
        for (const CMsg& sent : r.link.sent) {
            EXPECT_EQ(sent.from, r.state.ownFullName) << label;
            EXPECT_TRUE(sent.text.empty() && sent.to.empty()) << label;
        }
        if (c.after == FloorState::Talking) {
            ASSERT_TRUE(r.rig.microphone.WaitOpen()) << label;
        }
        EXPECT_EQ(r.rig.microphone.opens() - opens, c.recordersStarted) << label;
        EXPECT_EQ(r.rig.microphone.closes() - closes, c.recordersEnded) << label;
        EXPECT_LE(r.rig.microphone.maxOpen(), 1) << label;

        // Speech after the event goes out only while holding the floor; the session's close
        // string shows where the channel's bytes end.
        r.rig.microphone.Speak(MediaRoom::Block('b'));
        r.media.CloseMediaChannels();
        ASSERT_TRUE(r.audioPort.WaitClosed(0)) << label;
        EXPECT_EQ(r.AudioBytes().substr(before), c.audio) << label;
    }
}

TEST(MediaFloorTest, TheHolderIsMarkedInTheRoster) {
    MediaRoom r;
    CMsg users;
    users.type = "-4";
    users.userList = {"me\t3\t0", "bob\t4\t0"};
    r.room.RecordReceived(users);
    const auto imageOf = [&](const std::string& name) {
        for (const RosterRow& row : r.room.roster().Rows())
            if (row.text == name)
                return row.image;
        return -1;
    };
    QSignalSpy holders(&r.media, &Media::holderChanged);

    r.media.FloorCommand('y', "bob", 4);
    EXPECT_EQ(imageOf("bob"), 16);
    r.media.FloorCommand('h', "bob", 4);
    EXPECT_EQ(imageOf("bob"), 4);
    ASSERT_EQ(holders.size(), 2);
    EXPECT_EQ(holders.at(0).at(0).value<std::string>(), "bob");
    EXPECT_EQ(holders.at(1).at(0).value<std::string>(), "");
}

TEST(MediaFloorTest, ABlockRecordedBeforeGivingUpNeverFollowsTheGiveUpByte) {
    MediaRoom r;
    r.Talk();
    // Recorded, and on its way to the channel's thread when the user gives up.
    ASSERT_TRUE(r.rig.microphone.Record(MediaRoom::Block('c')));
    r.media.StopTalking();
    QCoreApplication::sendPostedEvents();
    r.media.CloseMediaChannels();
    ASSERT_TRUE(r.audioPort.WaitClosed(0));
    EXPECT_EQ(r.AudioBytes(), Str(MediaRoom::Block('a')) + "q" + "closevoice");
}

TEST(MediaFloorTest, GrantedAgainEndsTheRecorderBeforeTheNextOpensTheMicrophone) {
    MediaRoom r;
    r.ConnectAudio();
    r.media.FloorCommand('x', "me", 3);
    r.media.FloorCommand('x', "me", 3);
    r.media.FloorCommand('x', "me", 3);
    ASSERT_TRUE(r.rig.microphone.WaitOpen());
    EXPECT_EQ(r.rig.microphone.opens(), 3);
    EXPECT_EQ(r.rig.microphone.closes(), 2);
    EXPECT_EQ(r.rig.microphone.maxOpen(), 1);
    // Every microphone lived on a recorder thread, never the room's. (A later thread may reuse
    // an ended one's address, so the addresses tell nothing more.)
    ASSERT_EQ(r.rig.microphone.threads.size(), 3u);
    for (QThread* thread : r.rig.microphone.threads)
        EXPECT_NE(thread, QThread::currentThread());

    QFile log(r.dataRoot.filePath("recording.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "In the Recordsound Constructor\nIn OnStartrecording\n");
}

TEST(MediaFloorTest, BlockSizeAndPlaybackBufferFollowTheLatencySetting) {
    const struct {
        bool lowLatency;
        int block;
        int buffer;
    } cases[] = {{false, 800, 1600}, {true, 160, 320}};
    for (const auto& c : cases) {
        MediaRoom r;
        r.media.SetLowLatency(c.lowLatency);
        r.ConnectAudio();
        ASSERT_TRUE(WaitUntil([&] { return r.rig.speaker.open() == 1; }));
        EXPECT_EQ(r.rig.speaker.bufferBytes, c.buffer);
        EXPECT_EQ(r.rig.speaker.volume(), 1.0);
        r.media.FloorCommand('x', "me", 3);
        ASSERT_TRUE(r.rig.microphone.WaitOpen());
        EXPECT_EQ(r.rig.microphone.blockBytes, c.block);
    }
}

TEST(MediaPlaybackTest, TheQueueDropsTheOldestBlocksBeyondTwoSeconds) {
    SpeakerRig speaker;
    speaker.Stall();
    {
        Player player(speaker.Factory(), 1600);
        ASSERT_TRUE(WaitUntil([&] { return speaker.open() == 1; }));
        // Twenty blocks of 1000 bytes, block n filled with n, while the device plays nothing.
        QByteArray expected;
        for (char n = 1; n <= 20; ++n)
            player.Play(QByteArray(1000, n));
        speaker.Sync();
        // The device took 1600 bytes: block 1 and 600 of block 2. Of the 18 400 left waiting,
        // only 14 400 fit beside the device's 1600: the rest of block 2 and blocks 3-6 go.
        expected += QByteArray(1000, 1) + QByteArray(600, 2);
        for (char n = 7; n <= 20; ++n)
            expected += QByteArray(1000, n);
        speaker.Resume();
        ASSERT_TRUE(WaitUntil([&] { return speaker.Played().size() >= expected.size(); }));
        EXPECT_EQ(speaker.Played(), expected);
    }
    EXPECT_EQ(speaker.open(), 0);
}

// Blocks of 160 bytes (or lumps of `blockBytes`), block n filled with n, into a 320-byte device
// that plays a block before each further block arrives (as fast as they play).
class SteadyStream {
public:
    explicit SteadyStream(int blockBytes = 160) : blockBytes_(blockBytes) {
        speaker_.Stall();
        player_ = std::make_unique<Player>(speaker_.Factory(), 320);
    }
    bool Opened() {
        return WaitUntil([&] { return speaker_.open() == 1; });
    }
    void Arrive() {
        player_->Play(QByteArray(blockBytes_, char(next_++)));
        speaker_.Sync();
    }
    void PlayOneThenArrive() {
        speaker_.PlayBuffered(blockBytes_);
        Arrive();
    }
    // Plays one block with no arrival; the player refills the device from its queue.
    bool PlayOne() {
        speaker_.PlayBuffered(160);
        return WaitUntil([&] { return speaker_.Buffered() == 320; });
    }
    // Plays whatever is left and returns everything heard.
    QByteArray Finish(int expectedBytes) {
        speaker_.Resume();
        WaitUntil([&] { return speaker_.Played().size() >= expectedBytes; });
        return speaker_.Played();
    }

private:
    const int blockBytes_;
    SpeakerRig speaker_;
    std::unique_ptr<Player> player_;
    int next_ = 1;
};

QByteArray Blocks(int first, int last, int blockBytes = 160) {
    QByteArray blocks;
    for (int n = first; n <= last; ++n)
        blocks += QByteArray(blockBytes, char(n));
    return blocks;
}

TEST(MediaPlaybackTest, AStandingBacklogIsDroppedOldestFirst) {
    SteadyStream stream;
    ASSERT_TRUE(stream.Opened());
    // A burst of ten blocks after a stall: the device takes blocks 1 and 2, blocks 3-10 wait.
    for (int n = 1; n <= 10; ++n)
        stream.Arrive();
    // From then on block k + 10 arrives as block k + 2 starts playing, so 7 blocks (1120 bytes)
    // wait just before each arrival, for good. The second after the burst held the empty queue
    // of the first arrival: nothing goes. The device takes 320 + 48 x 160 = 8000 bytes by block
    // 58's arrival, which closes that window.
    for (int k = 1; k <= 48; ++k)
        stream.PlayOneThenArrive();
    // In the next window the queue never fell below 1120 bytes. At block 108's arrival
    // (50 x 160 = 8000 bytes later), block 100 has gone to the device and 101-107 wait: 1120 - 80
    // (half a block stays) = 1040 bytes go, blocks 101-106 and the first 80 bytes of block 107.
    for (int k = 49; k <= 98; ++k)
        stream.PlayOneThenArrive();
    const QByteArray expected = Blocks(1, 100) + QByteArray(80, char(107)) + Blocks(108, 108);
    EXPECT_EQ(stream.Finish(int(expected.size())), expected);
}

TEST(MediaPlaybackTest, SoundInLumpsKeepsHalfALumpInHand) {
    SteadyStream stream(320);
    ASSERT_TRUE(stream.Opened());
    // Lumps of 320 bytes: the device takes lump 1, lumps 2-5 wait. Lump k + 5 arrives as lump
    // k + 1 starts playing, so 960 bytes wait just before each arrival. The first window closes
    // at lump 29's arrival (320 + 24 x 320 = 8000 bytes played) with nothing dropped, the second
    // at lump 54's (25 x 320), with lumps 51-53 waiting: 960 - 160 (half a lump stays) = 800
    // bytes go, lumps 51 and 52 and the first 160 bytes of lump 53.
    for (int n = 1; n <= 5; ++n)
        stream.Arrive();
    for (int k = 1; k <= 49; ++k)
        stream.PlayOneThenArrive();
    const QByteArray expected =
        Blocks(1, 50, 320) + QByteArray(160, char(53)) + Blocks(54, 54, 320);
    EXPECT_EQ(stream.Finish(int(expected.size())), expected);
}

TEST(MediaPlaybackTest, ABacklogThatDrainsWithinTheSecondIsKept) {
    SteadyStream stream;
    ASSERT_TRUE(stream.Opened());
    // The same burst and the same first window as above, closing at block 58's arrival with
    // blocks 51-58 waiting.
    for (int n = 1; n <= 10; ++n)
        stream.Arrive();
    for (int k = 1; k <= 48; ++k)
        stream.PlayOneThenArrive();
    // Then a pause in arrivals while eight blocks play: the queue runs empty, so the backlog was
    // not standing and the following second of steady arrivals drops nothing.
    for (int k = 1; k <= 8; ++k)
        ASSERT_TRUE(stream.PlayOne());
    for (int k = 1; k <= 50; ++k)
        stream.PlayOneThenArrive();
    const QByteArray expected = Blocks(1, 108);
    EXPECT_EQ(stream.Finish(int(expected.size())), expected);
}

TEST(MediaPlaybackTest, EachAudioConnectEndsThePreviousPlayer) {
    MediaRoom r;
    r.ConnectAudio();
    ASSERT_TRUE(WaitUntil([&] { return r.rig.speaker.open() == 1; }));
    r.audioPort.Send("\x01");
    ASSERT_TRUE(WaitUntil([&] { return r.rig.speaker.Played() == "\x01"; }));

    r.media.MuteClicked(true);
    ASSERT_TRUE(r.audioPort.WaitClosed(0));
    EXPECT_EQ(r.AudioBytes(), "closevoice");
    EXPECT_FALSE(r.media.AudioConnected());
    r.media.MuteClicked(false);
    ASSERT_TRUE(WaitUntil([&] { return r.media.AudioConnected() && r.rig.speaker.opens() == 2; }));
    EXPECT_EQ(r.rig.speaker.maxOpen(), 1);
    r.audioPort.Send("\x02\x03");
    ASSERT_TRUE(WaitUntil([&] { return r.rig.speaker.Played() == "\x01\x02\x03"; }));
}

// What failed, what to do, then what the device said; each on a line of its own.
TEST(MediaDeviceTest, DeviceFailuresSayWhatToDoOnTheRoomsThread) {
    const struct {
        bool microphone;
        std::string message;
    } cases[] = {
        {true, "无法打开麦克风，语音没有传出，发言权已交还。\n"
               "请在“个人设置”中选择一个可用的麦克风，再点“开语音”。\n"
               "设备报告：device busy (0x2a)"},
        {false, "无法打开扬声器，听不到房间里的语音。\n"
                "请在“个人设置”中选择一个可用的扬声器。\n"
                "设备报告：device busy (0x2a)"},
    };
    for (const auto& c : cases) {
        MediaRoom r;
        (c.microphone ? r.rig.microphone.failCode : r.rig.speaker.failCode) = 0x2a;
        r.ConnectAudio();
        if (c.microphone)
            r.media.FloorCommand('x', "me", 3);
        ASSERT_TRUE(WaitUntil([&] { return !r.prompt.messages.empty(); })) << c.message;
        EXPECT_EQ(r.prompt.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(r.prompt.threads.at(0), QThread::currentThread());
    }
}

// A microphone that does not open gives the floor back at once, so someone else can talk, and
// the next 开语音 asks for it again.
TEST(MediaDeviceTest, AMicrophoneThatFailsGivesTheFloorBack) {
    MediaRoom r;
    r.rig.microphone.failCode = 1;
    r.ConnectAudio();
    r.media.Talk();
    ASSERT_EQ(r.link.commands, std::vector<char>{'v'});
    r.media.FloorCommand('x', "me", 3);
    ASSERT_TRUE(WaitUntil([&] { return !r.prompt.messages.empty(); }));

    EXPECT_EQ(r.link.commands, (std::vector<char>{'v', 'w'}));
    EXPECT_TRUE(r.audioPort.WaitBytes(0, 1));
    EXPECT_EQ(r.AudioBytes(), "q");
    EXPECT_EQ(r.media.Floor(), FloorState::Listening);
    EXPECT_FALSE(r.media.MayTalk());
    EXPECT_FALSE(r.media.MicrophoneOn());

    r.media.Talk();
    EXPECT_EQ(r.link.commands, (std::vector<char>{'v', 'w', 'v'}));
}

TEST(MediaChannelTest, AFailedConnectIsShownOnceAndTheRoomGoesOn) {
    const struct {
        bool video;
        std::string message;
    } cases[] = {{true, "SOCKET没连接成功"}, {false, "声音SOCKET没Connect成功"}};
    for (const auto& c : cases) {
        MediaRoom r;
        (c.video ? r.videoPort : r.audioPort).Close();
        if (c.video) {
            r.media.ConnectVideo(r.state.serverAddress, r.VideoPortNumber());
            r.ConnectAudio();
        } else {
            r.media.ConnectAudio(r.state.serverAddress, r.AudioPortNumber());
            r.ConnectVideo();
        }
        ASSERT_TRUE(WaitUntil([&] { return !r.prompt.messages.empty(); })) << c.message;
        EXPECT_EQ(r.prompt.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(r.media.AudioConnected(), c.video);
        EXPECT_EQ(r.media.VideoConnected(), !c.video);
        r.media.Talk();
        EXPECT_EQ(r.link.commands, std::vector<char>{'v'});
    }
}

TEST(MediaVideoTest, SendingVideoNeedsTheFloor) {
    MediaRoom r;
    r.ConnectAudio();
    r.media.StartVideo();
    EXPECT_EQ(r.prompt.messages, std::vector<std::string>{"在发音状态下才能传本地视频"});
    EXPECT_FALSE(r.media.SendingVideo());
    EXPECT_FALSE(r.media.Capturing());
    EXPECT_EQ(r.rig.camera.starts, 0);
}

TEST(MediaVideoTest, FramesShowLocallyAndGoOutCodedWhileSending) {
    MediaRoom r;
    r.Talk();
    r.media.StartVideo();
    r.media.StartVideo();
    ASSERT_TRUE(WaitUntil([&] { return r.media.VideoConnected(); }));
    EXPECT_EQ(r.rig.camera.starts, 1);
    EXPECT_TRUE(r.media.SendingVideo());

    r.rig.camera.Capture(Frame('A'));
    r.rig.camera.Capture(Frame('Z', media::kFrameBytes - 1)); // short: skipped
    r.rig.camera.Capture(Frame('B'));
    ASSERT_EQ(r.local.size(), 2u);
    EXPECT_EQ(r.local[1].pixelColor(0, 0), QColor('B', 'B', 'B'));

    // Another user is given the floor: sending stops, the camera goes off and the local area
    // goes back to its idle look.
    r.media.FloorCommand('y', "bob", 4);
    EXPECT_FALSE(r.media.SendingVideo());
    EXPECT_EQ(r.rig.camera.stops, 1);
    ASSERT_EQ(r.local.size(), 3u);
    EXPECT_TRUE(r.local[2].isNull());
    r.rig.camera.Capture(Frame('C'));
    EXPECT_EQ(r.local.size(), 3u);

    r.media.CloseMediaChannels();
    ASSERT_TRUE(r.videoPort.WaitClosed(0));
    EXPECT_EQ(r.videoPort.connections[0].bytes,
              Str(CodedPicture('A') + CodedPicture('B')) + "closevideo");
}

TEST(MediaVideoTest, ReceivedBytesAreSplitIntoPicturesAndShown) {
    MediaRoom r;
    r.ConnectVideo();
    ASSERT_TRUE(WaitUntil([&] { return r.videoPort.connections.size() == 1; }));
    r.videoPort.Send(CodedPicture(10) + CodedPicture(20) + CodedPicture(30));
    // The first two end where the next starts; the last once the bytes pause.
    ASSERT_TRUE(WaitUntil([&] { return r.remote.size() == 2; }));
    r.clock.Advance(10);
    ASSERT_EQ(r.remote.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.remote[i].pixelColor(0, 0), QColor(10 * (i + 1), 10 * (i + 1), 10 * (i + 1)));
}

// Every way sending stops leaves the local area idle and the camera off; sending again starts it.
TEST(MediaVideoTest, StoppingToSendLeavesTheLocalAreaIdle) {
    const struct {
        const char* how;
        std::function<void(MediaRoom&)> stop;
    } cases[] = {
        {"stop video", [](MediaRoom& r) { r.media.StopVideo(); }},
        {"stop talking", [](MediaRoom& r) { r.media.StopTalking(); }},
        {"floor freed", [](MediaRoom& r) { r.media.FloorCommand('h', "me", 3); }},
    };
    for (const auto& c : cases) {
        MediaRoom r;
        r.Talk();
        r.media.StartVideo();
        r.rig.camera.Capture(Frame('A'));
        ASSERT_EQ(r.local.size(), 1u) << c.how;
        c.stop(r);
        ASSERT_EQ(r.local.size(), 2u) << c.how;
        EXPECT_TRUE(r.local.back().isNull()) << c.how;
        EXPECT_FALSE(r.media.Capturing()) << c.how;
        EXPECT_EQ(r.rig.camera.stops, 1) << c.how;
        r.rig.camera.Capture(Frame('B'));
        EXPECT_EQ(r.local.size(), 2u) << c.how;
    }
    // Sending again after 关视频 starts the camera again.
    MediaRoom r;
    r.Talk();
    r.media.StartVideo();
    r.media.StopVideo();
    r.media.StartVideo();
    EXPECT_EQ(r.rig.camera.starts, 2);
    r.rig.camera.Capture(Frame('C'));
    EXPECT_EQ(r.local.back().pixelColor(0, 0), QColor('C', 'C', 'C'));
}

// Nothing on the wire says a sender stopped: the remote area goes idle when the floor is freed,
// or once no picture came for 3 s, and shows the next picture that comes.
TEST(MediaVideoTest, TheRemoteAreaGoesIdleWhenPicturesStop) {
    MediaRoom r;
    r.ConnectVideo();
    ASSERT_TRUE(WaitUntil([&] { return r.videoPort.connections.size() == 1; }));
    // Two pictures at a time: the first shows once the second starts, the second once the
    // bytes pause.
    const auto receive = [&](int first) {
        const std::size_t before = r.remote.size();
        r.videoPort.Send(CodedPicture(first) + CodedPicture(first + 1));
        ASSERT_TRUE(WaitUntil([&] { return r.remote.size() == before + 1; }));
        r.clock.Advance(10);
        ASSERT_EQ(r.remote.size(), before + 2);
        EXPECT_FALSE(r.remote.back().isNull());
    };
    receive(10);

    // Each picture restarts the wait.
    r.clock.Advance(2000);
    receive(20);
    r.clock.Advance(2999);
    EXPECT_EQ(r.remote.size(), 4u);
    r.clock.Advance(1);
    ASSERT_EQ(r.remote.size(), 5u);
    EXPECT_TRUE(r.remote[4].isNull());
    r.clock.Advance(10000);
    EXPECT_EQ(r.remote.size(), 5u) << "idle once";

    // The floor freed: idle at once.
    receive(30);
    r.media.FloorCommand('h', "bob", 4);
    ASSERT_EQ(r.remote.size(), 8u);
    EXPECT_TRUE(r.remote[7].isNull());
    r.clock.Advance(3000);
    EXPECT_EQ(r.remote.size(), 8u);
}

TEST(MediaVideoTest, HidingVideoLeavesTheChannelAndShowingReconnects) {
    MediaRoom r;
    r.ConnectVideo();
    r.media.HideVideoClicked(true);
    ASSERT_TRUE(r.videoPort.WaitClosed(0));
    EXPECT_EQ(r.videoPort.connections[0].bytes, "closevideo");
    r.media.HideVideoClicked(false);
    ASSERT_TRUE(WaitUntil([&] { return r.media.VideoConnected(); }));
    r.media.HideVideoClicked(true);
    ASSERT_TRUE(r.videoPort.WaitClosed(1));
    EXPECT_EQ(r.videoPort.connections[1].bytes, "closevideo");
}

TEST(MediaSessionTest, LeavingJoinsTheThreadsAndClosesOpenChannelsOnly) {
    const struct {
        bool muted;
        bool video;
        std::string audio;
        std::string videoBytes;
    } cases[] = {{false, false, "closevoice", ""}, {true, true, "closevoice", "closevideo"}};
    for (const auto& c : cases) {
        MediaRoom r;
        RoomSessionHooks roomHooks(r.room, r.hooks);
        Session session(r.state, r.prompt, r.room, r.hooks, roomHooks, r.clock);
        r.ConnectAudio();
        r.media.FloorCommand('x', "me", 3);
        ASSERT_TRUE(r.rig.microphone.WaitOpen());
        ASSERT_TRUE(WaitUntil([&] { return r.rig.speaker.open() == 1; }));
        if (c.muted) {
            r.media.MuteClicked(true);
            ASSERT_TRUE(r.audioPort.WaitClosed(0));
        }
        if (c.video)
            r.ConnectVideo();

        session.Shutdown();
        EXPECT_EQ(r.rig.microphone.open(), 0);
        EXPECT_EQ(r.rig.speaker.open(), 0);
        EXPECT_FALSE(r.media.MicrophoneOn());
        ASSERT_TRUE(r.audioPort.WaitClosed(0));
        EXPECT_EQ(r.AudioBytes(), c.audio);
        if (c.video) {
            ASSERT_TRUE(r.videoPort.WaitClosed(0));
            EXPECT_EQ(r.videoPort.connections[0].bytes, c.videoBytes);
        } else {
            EXPECT_TRUE(r.videoPort.connections.empty());
        }
    }
}

} // namespace
} // namespace kestrel::test
