// The main window's voice and video controls on a room with fake devices whose media ports are
// local listeners, and the floor commands as the server sends them on the text channel.
#include "engine/core/session.h"
#include "engine/core/session_hooks.h"
#include "gui/chat/chat_view.h"
#include "gui/chat/roster_widget.h"
#include "gui/media/video_widget.h"
#include "gui/room/main_window.h"
#include "gui/room/room_view.h"
#include "gui/widgets/picture_button.h"
#include "platform/engine_clock.h"
#include "resources/art.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/media_fakes.h"
#include "tests/support/media_port.h"
#include "tests/support/room_fixture.h"

#include <QListWidgetItem>
#include <QToolTip>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using namespace layout;
using test::WaitUntil;

constexpr int kRoom = 4;

class MediaViewTest : public ::testing::Test {
protected:
    MediaViewTest() {
        state.ownFullName = MakeFullName(3, 2, "me", "");
        state.serverAddress = "127.0.0.1";
        state.roomIndex = kRoom;
        state.enterConfirmed = true;
        state.portOffset = test::ListenOnMediaPorts(audioPort, videoPort, kRoom);
        media().SetDataRoot(folder.root());
        media().SetDevices(rig.Devices());
        room.ResetSession();
        CMsg users;
        users.type = "-4";
        users.userList = {"me\t3\t0", "bob\t4\t0"};
        room.RecordReceived(users);
        view = std::make_unique<RoomView>(window, room, session, state);
        window.show();
    }

    Media& media() { return room.media(); }
    void Click(Control id) { static_cast<QAbstractButton*>(window.control(id))->click(); }
    bool Checked(Control id) { return window.checkBox(id)->isChecked(); }
    // A floor command as the server sends it: the header names the user and its image.
    void ServerSays(char command, const std::string& name, int image) {
        CMsg record;
        record.SetCommandHeader(MakeFullName(image, 1, name, ""), 0, command);
        room.RecordReceived(record);
    }
    int RosterImage(int row) {
        return window.roster()->item(row)->data(RosterDelegate::kImageRole).toInt();
    }
    std::string& Sent(test::MediaPort& port) { return port.connections.at(0).bytes; }

    testing::DataFolder folder;
    SessionState state;
    test::RecordingLink link{state};
    test::ScriptedPrompt prompt;
    test::RecordingHooks hooks;
    test::ManualClock clock;
    // Outlives the room, whose threads end their devices as they are joined.
    test::MediaRig rig;
    test::MediaPort audioPort;
    test::MediaPort videoPort;
    Room room{state, link, prompt, hooks, clock};
    SystemClock sessionClock;
    SubsystemHooks subsystems;
    SessionHooks sessionHooks;
    Session session{state, prompt, room, subsystems, sessionHooks, sessionClock};
    MainWindow window{folder.root()};
    std::unique_ptr<RoomView> view;
};

TEST_F(MediaViewTest, ControlsAreEnabledWithTheirArtworkAndTips) {
    const struct {
        Control id;
        const char* tip;
    } controls[] = {{kVoiceStartButton, "传送语音"},
                    {kVoiceStopButton, "取消传送语音"},
                    {kVideoStartButton, "传送视频"},
                    {kVideoStopButton, "取消传送视频"},
                    {kMuteBox, "静音"},
                    {kHideVideoBox, "不显示远程视频"}};
    for (const auto& c : controls) {
        QWidget* control = window.control(c.id);
        EXPECT_TRUE(control->isEnabled()) << c.id;
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.tip)) << c.id;
        if (PictureButton* button = window.button(c.id)) {
            EXPECT_FALSE(button->picture().isNull()) << c.id;
        }
    }
    EXPECT_EQ(window.checkBox(kMuteBox)->text(), QStringLiteral("静音"));
    EXPECT_EQ(window.checkBox(kHideVideoBox)->text(), QStringLiteral("不显示视频"));
}

TEST_F(MediaViewTest, WithoutDevicesTheControlsStayDisabled) {
    test::ScriptedPrompt otherPrompt;
    Room bare{state, link, otherPrompt, hooks, clock};
    MainWindow other(folder.root());
    RoomView otherView(other, bare, session, state);
    for (Control id : {kVoiceStartButton, kVoiceStopButton, kVideoStartButton, kVideoStopButton,
                       kMuteBox, kHideVideoBox})
        EXPECT_FALSE(other.control(id)->isEnabled()) << id;
}

TEST_F(MediaViewTest, SendingVideoWithoutTheFloorIsRefusedWithAMessage) {
    Click(kVideoStartButton);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"在发音状态下才能传本地视频"});
    EXPECT_EQ(rig.camera.starts, 0);
    EXPECT_FALSE(media().SendingVideo());
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(MediaViewTest, TheButtonsDriveTheFloorTheServerGrants) {
    // Asking: "v" goes out and the audio channel connects.
    Click(kVoiceStartButton);
    EXPECT_EQ(link.commands, std::vector<char>{'v'});
    ASSERT_TRUE(WaitUntil([&] { return media().AudioConnected(); }));
    EXPECT_FALSE(Checked(kMuteBox));
    EXPECT_EQ(rig.microphone.open(), 0);

    // Granted: recording starts and the roster marks the holder.
    ServerSays('x', "me", 3);
    ASSERT_TRUE(rig.microphone.WaitOpen());
    EXPECT_EQ(RosterImage(0), art::kVoiceFloorImage);
    EXPECT_EQ(RosterImage(1), 4);
    ASSERT_TRUE(rig.microphone.Speak(QByteArray(800, 'a')));
    ASSERT_TRUE(audioPort.WaitBytes(0, 800));

    // Video: the channel connects, the camera starts, the local area shows each frame and the
    // coded picture goes out.
    Click(kVideoStartButton);
    ASSERT_TRUE(WaitUntil([&] { return media().VideoConnected(); }));
    EXPECT_EQ(rig.camera.starts, 1);
    rig.camera.Capture(test::Frame('P'));
    EXPECT_EQ(window.localVideo()->picture().pixelColor(0, 0), QColor('P', 'P', 'P'));
    ASSERT_TRUE(videoPort.WaitBytes(0, 4));
    EXPECT_EQ(Sent(videoPort), test::CodedPicture('P').toStdString());

    // Stop video: nothing more goes out, the camera goes off and the local area is idle again.
    Click(kVideoStopButton);
    EXPECT_TRUE(window.localVideo()->picture().isNull());
    EXPECT_EQ(rig.camera.stops, 1);
    rig.camera.Capture(test::Frame('Q'));
    EXPECT_TRUE(window.localVideo()->picture().isNull());

    // Giving up: the give-up byte after the samples, then "w".
    Click(kVoiceStopButton);
    ASSERT_TRUE(audioPort.WaitBytes(0, 801));
    EXPECT_EQ(Sent(audioPort), std::string(800, 'a') + "q");
    EXPECT_EQ(link.commands, (std::vector<char>{'v', 'w'}));
    EXPECT_EQ(Sent(videoPort), test::CodedPicture('P').toStdString());

    // Freed: the recorder ends and the own icon comes back.
    ServerSays('h', "me", 3);
    EXPECT_EQ(rig.microphone.open(), 0);
    EXPECT_EQ(RosterImage(0), 3);
}

// Asking to talk while another holds the floor says who holds it, at once and in the button's tip.
TEST_F(MediaViewTest, TalkingWhileAnotherHoldsTheFloorSaysWho) {
    QWidget* talk = window.control(kVoiceStartButton);
    ServerSays('y', "bob", 4);
    EXPECT_EQ(talk->toolTip(), QStringLiteral("传送语音\nbob 正在发言"));
    Click(kVoiceStartButton);
    EXPECT_EQ(link.commands, std::vector<char>{'v'});
    ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("bob 正在发言。等他说完，再点“开语音”。"));
    QToolTip::hideText();
    ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));

    // Free, or held by this user: nothing to tell.
    ServerSays('h', "bob", 4);
    EXPECT_EQ(talk->toolTip(), QStringLiteral("传送语音"));
    Click(kVoiceStartButton);
    ServerSays('x', "me", 3);
    Click(kVoiceStartButton);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(MediaViewTest, AnotherHoldersMarkShowsInTheRoster) {
    ServerSays('y', "bob", 4);
    EXPECT_EQ(RosterImage(1), art::kVoiceFloorImage);
    EXPECT_EQ(RosterImage(0), 3);
    ServerSays('h', "bob", 4);
    EXPECT_EQ(RosterImage(1), 4);
}

TEST_F(MediaViewTest, TheBoxesShowWhetherTheirChannelIsDown) {
    media().ConnectAudio(state.serverAddress, PortFor(Channel::Audio, kRoom, state.portOffset));
    media().ConnectVideo(state.serverAddress, PortFor(Channel::Video, kRoom, state.portOffset));
    ASSERT_TRUE(WaitUntil([&] { return media().AudioConnected() && media().VideoConnected(); }));
    ASSERT_TRUE(WaitUntil([&] { return videoPort.connections.size() == 1; }));
    // The first picture is whole once the next one starts.
    videoPort.Send(test::CodedPicture(90) + test::CodedPicture(91));
    ASSERT_TRUE(WaitUntil([&] { return !window.remoteVideo()->picture().isNull(); }));

    Click(kMuteBox);
    ASSERT_TRUE(audioPort.WaitClosed(0));
    EXPECT_EQ(Sent(audioPort), "closevoice");
    EXPECT_TRUE(Checked(kMuteBox));

    // Hiding video leaves the channel and erases the remote picture.
    Click(kHideVideoBox);
    ASSERT_TRUE(videoPort.WaitClosed(0));
    EXPECT_EQ(Sent(videoPort), "closevideo");
    EXPECT_TRUE(Checked(kHideVideoBox));
    EXPECT_TRUE(window.remoteVideo()->picture().isNull());

    // Unchecking reconnects; each box clears once its channel is up again.
    Click(kMuteBox);
    Click(kHideVideoBox);
    ASSERT_TRUE(WaitUntil([&] { return !Checked(kMuteBox) && !Checked(kHideVideoBox); }));
    EXPECT_TRUE(media().AudioConnected());
    EXPECT_TRUE(media().VideoConnected());
    EXPECT_EQ(audioPort.connections.size(), 2u);
    EXPECT_EQ(videoPort.connections.size(), 2u);
}

TEST_F(MediaViewTest, StoppingCaptureErasesBothAreas) {
    Click(kVoiceStartButton);
    ServerSays('x', "me", 3);
    Click(kVideoStartButton);
    ASSERT_TRUE(WaitUntil([&] { return media().VideoConnected(); }));
    rig.camera.Capture(test::Frame('P'));
    ASSERT_TRUE(WaitUntil([&] { return videoPort.connections.size() == 1; }));
    // The first picture is whole once the next one starts.
    videoPort.Send(test::CodedPicture(90) + test::CodedPicture(91));
    ASSERT_TRUE(WaitUntil([&] { return !window.remoteVideo()->picture().isNull(); }));
    ASSERT_FALSE(window.localVideo()->picture().isNull());

    media().StopMedia();
    EXPECT_TRUE(window.localVideo()->picture().isNull());
    EXPECT_TRUE(window.remoteVideo()->picture().isNull());
}

// The window at its default size with a picture in each area: nothing covers either.
TEST_F(MediaViewTest, BothPicturesShowWhollyAtTheirPlaces) {
    window.ApplyLayout({0, "01"}, {});
    QImage picture(176, 144, QImage::Format_RGB888);
    picture.fill(QColor(250, 0, 250));
    window.localVideo()->ShowPicture(picture);
    window.remoteVideo()->ShowPicture(picture);

    // Each picture starts where its group box was designed: (9, 17) and (10, 108) in dialog
    // units of 2 x 2 pixels.
    const QRect remote(window.remoteVideo()->geometry().topLeft() +
                           window.remoteVideo()->PictureRect().topLeft(),
                       QSize(176, 144));
    const QRect local(window.localVideo()->geometry().topLeft() +
                          window.localVideo()->PictureRect().topLeft(),
                      QSize(176, 144));
    EXPECT_EQ(remote.topLeft(), QPoint(18, 34));
    EXPECT_EQ(local.topLeft(), QPoint(20, 216));
    EXPECT_EQ(window.remoteVideo()->geometry(), QRect(14, 30, 185, 153));
    EXPECT_EQ(window.control(kRemoteVideoGroup)->geometry(), QRect(14, 21, 185, 164));
    EXPECT_EQ(window.localVideo()->geometry(), QRect(16, 212, 185, 153));
    EXPECT_EQ(window.control(kLocalVideoGroup)->geometry(), QRect(16, 203, 185, 164));

    for (const QRect& shown : {remote, local}) {
        for (Control id : {kChatDisplay, kRoster, kRemoteVideoLabel, kLocalVideoLabel, kMuteBox})
            EXPECT_FALSE(shown.intersects(window.control(id)->geometry())) << id;
    }
    EXPECT_FALSE(remote.intersects(local));

    // What the window draws there is the picture, corner to corner.
    const QImage drawn = window.grab().toImage();
    for (const QRect& shown : {remote, local}) {
        for (const QPoint corner :
             {shown.topLeft(), shown.topRight(), shown.bottomLeft(), shown.bottomRight()})
            EXPECT_EQ(drawn.pixelColor(corner), QColor(250, 0, 250))
                << corner.x() << "," << corner.y();
    }
}

} // namespace
} // namespace kestrel
