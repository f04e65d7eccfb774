// The room logic of one visit: what the session hands every received record to, and what a
// view (console or desktop) drives and observes. Views read the pieces and connect to their
// signals: roster rows (Roster::changed), target list, input and options
// (ChatComposer::targetsChanged, inputChanged, optionsChanged), chat display
// (ChatDisplay::segmentAppended, trimmed), whiteboard (Whiteboard's signals), voice and video
// (Media's signals), file sharing (FileSharing's signals).
#pragma once

#include "engine/chat/administration.h"
#include "engine/chat/chat_composer.h"
#include "engine/chat/chat_display.h"
#include "engine/chat/roster.h"
#include "engine/core/session_hooks.h"
#include "engine/core/session_link.h"
#include "engine/core/subsystem_hooks.h"
#include "engine/files/file_sharing.h"
#include "engine/media/media.h"
#include "engine/room/dispatch.h"
#include "engine/whiteboard/whiteboard.h"

#include <string>
#include <vector>

namespace kestrel {

class EngineClock;

class Room : public TextChannelListener {
public:
    Room(SessionState& state, SessionLink& link, PromptPort& prompt, SubsystemHooks& hooks,
         EngineClock& clock);

    void RecordReceived(CMsg record) override;
    void ReceiveFailed() override;
    void SendFailed() override;
    void RateWindowTick() override;

    // Back to the start of a visit: target list "所有人", action 0, default colour, counters.
    void ResetSession();

    // A roster row was clicked: its user becomes the addressee.
    void RowClicked(std::size_t row);
    // A roster row was right-clicked: the administration menu to show (empty: show none).
    std::vector<AdminMenuEntry> RowRightClicked(std::size_t row);

    // The action list's entries, index 0-32.
    static std::vector<std::string> ActionNames();

    Roster& roster() { return roster_; }
    ChatComposer& composer() { return composer_; }
    ChatDisplay& display() { return display_; }
    Administration& administration() { return administration_; }
    Whiteboard& whiteboard() { return whiteboard_; }
    Media& media() { return media_; }
    FileSharing& files() { return files_; }

private:
    // The whiteboard right's commands go to the room's whiteboard, the voice floor's to the
    // room's media, shared files and the picture list to the room's file sharing; everything
    // else goes on to the subsystems outside the room.
    class Hooks : public SubsystemHooks {
    public:
        Hooks(SubsystemHooks& outside, Whiteboard& whiteboard, Media& media, FileSharing& files)
            : outside_(outside), whiteboard_(whiteboard), media_(media), files_(files) {}
        void FileOffered(const std::string& name, const std::string& sizeText,
                         const std::string& sharer) override {
            files_.FileOffered(name, sizeText, sharer);
        }
        void UploadGoAhead() override { files_.UploadGoAhead(); }
        void BoardPictureUpdate(const std::string& payload) override {
            files_.PictureList(payload);
        }
        void BoardRightCommand(char command, const std::string& parameter, int number) override {
            whiteboard_.RightCommand(command, parameter, number);
        }
        void VoiceFloorCommand(char command, const std::string& parameter, int number) override {
            media_.FloorCommand(command, parameter, number);
        }
        void BoardTextLine(const std::string& line) override { outside_.BoardTextLine(line); }
        bool MicrophoneOn() const override { return media_.MicrophoneOn(); }

    private:
        SubsystemHooks& outside_;
        Whiteboard& whiteboard_;
        Media& media_;
        FileSharing& files_;
    };

    SessionState& state_;
    Roster roster_;
    Whiteboard whiteboard_;
    Media media_;
    FileSharing files_;
    Hooks hooks_;
    ChatComposer composer_;
    ChatDisplay display_;
    Administration administration_;
    Dispatcher dispatcher_;
};

// What the session asks of a room visit while it opens and ends: the whiteboard's right and
// window and the voice and video are the room's; the rest goes on to `outside`.
class RoomSessionHooks : public SessionHooks {
public:
    // `room` may still be under construction; it is used only once the session calls.
    RoomSessionHooks(Room& room, SessionHooks& outside) : room_(room), outside_(outside) {}

    void ConnectAudio(const std::string& server, int port) override {
        room_.media().ConnectAudio(server, port);
    }
    void ConnectVideo(const std::string& server, int port) override {
        room_.media().ConnectVideo(server, port);
    }
    void StopMedia() override { room_.media().StopMedia(); }
    void ReleaseBoardRight() override { room_.whiteboard().GiveUpRight(); }
    void CloseBoardWindow() override { room_.whiteboard().CloseWindow(); }
    void ForgetWorkers() override { room_.media().ForgetWorkers(); }
    void CloseMediaChannels() override { room_.media().CloseMediaChannels(); }
    void ReleaseBoardPictures() override { outside_.ReleaseBoardPictures(); }

private:
    Room& room_;
    SessionHooks& outside_;
};

} // namespace kestrel
