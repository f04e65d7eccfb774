// Commands the text channel hands on to the whiteboard, media and file subsystems. Until those
// subsystems exist, the defaults do nothing.
#pragma once

#include <string>

namespace kestrel {

class SubsystemHooks {
public:
    virtual ~SubsystemHooks() = default;

    // '5': a shared file `name` of `sizeText` bytes is available for download; `sharer` is the
    // bare name the record's header carried, empty when it named nobody.
    virtual void FileOffered(const std::string& /*name*/, const std::string& /*sizeText*/,
                             const std::string& /*sharer*/) {}
    // '6': the server is ready for our pending upload.
    virtual void UploadGoAhead() {}
    // 'A': whiteboard picture update (`from` followed by `to`).
    virtual void BoardPictureUpdate(const std::string& /*payload*/) {}
    // 'd', 'e', 'f': whiteboard right granted or taken away.
    virtual void BoardRightCommand(char /*command*/, const std::string& /*parameter*/,
                                   int /*number*/) {}
    // 'x', 'y', 'h': voice floor granted or taken away.
    virtual void VoiceFloorCommand(char /*command*/, const std::string& /*parameter*/,
                                   int /*number*/) {}
    // A chat line as one plain string, for the whiteboard window's text view while it is open.
    virtual void BoardTextLine(const std::string& /*line*/) {}
    // Whether the own microphone is on (the leave record's text depends on it).
    virtual bool MicrophoneOn() const { return false; }
};

} // namespace kestrel
