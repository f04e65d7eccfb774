// The one hooks double: records every call the session and the room logic hand to the
// whiteboard, media and file subsystems, in call order.
#pragma once

#include "engine/core/session_hooks.h"
#include "engine/core/subsystem_hooks.h"
#include "protocol/core/gbk.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrel::test {

// Every override except BoardTextLine and MicrophoneOn goes through Note. So calls holds one line
// per call, with its arguments joined by spaces. Board text lines go only to boardLines, converted
// from GBK.
class RecordingHooks : public SessionHooks, public SubsystemHooks {
public:
    std::vector<std::string> calls;
    std::vector<std::string> boardLines; // the whiteboard's text view, UTF-8
    // What MicrophoneOn() reports; tests set it to steer the code under test.
    bool microphoneOn = false;
    // Runs after each noted call with the same text, for tests that must act in the middle of a
    // sequence.
    std::function<void(const std::string&)> onCall;

    void ConnectAudio(const std::string& server, int port) override {
        Note("ConnectAudio " + server + " " + std::to_string(port));
    }
    void ConnectVideo(const std::string& server, int port) override {
        Note("ConnectVideo " + server + " " + std::to_string(port));
    }
    void StopMedia() override { Note("StopMedia"); }
    void ReleaseBoardRight() override { Note("ReleaseBoardRight"); }
    void CloseBoardWindow() override { Note("CloseBoardWindow"); }
    void ForgetWorkers() override { Note("ForgetWorkers"); }
    void CloseMediaChannels() override { Note("CloseMediaChannels"); }
    void ReleaseBoardPictures() override { Note("ReleaseBoardPictures"); }

    void FileOffered(const std::string& name, const std::string& size,
                     const std::string& sharer) override {
        Note("file " + name + " " + size + " " + sharer);
    }
    void UploadGoAhead() override { Note("upload"); }
    void BoardPictureUpdate(const std::string& payload) override { Note("picture " + payload); }
    // The command character is appended as it is: command 'G', parameter "amy" and number 2 give
    // "board G amy 2".
    void BoardRightCommand(char command, const std::string& parameter, int number) override {
        Note(std::string("board ") + command + " " + parameter + " " + std::to_string(number));
    }
    void VoiceFloorCommand(char command, const std::string& parameter, int number) override {
        Note(std::string("voice ") + command + " " + parameter + " " + std::to_string(number));
    }
    void BoardTextLine(const std::string& line) override {
        boardLines.push_back(gbk::ToUtf8(line));
    }
    bool MicrophoneOn() const override { return microphoneOn; }

private:
    void Note(const std::string& call) {
        // The call is stored before onCall runs, so the callback already finds it at the end of
        // calls.
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }
};

} // namespace kestrel::test
