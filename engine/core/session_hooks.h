// What the session asks of the media and whiteboard subsystems while it opens and closes a room
// visit. Until those subsystems exist, the defaults do nothing.
#pragma once

#include <string>

namespace kestrel {

class SessionHooks {
public:
    virtual ~SessionHooks() = default;

    // Right after the text channel connected: the audio channel and its playback thread.
    virtual void ConnectAudio(const std::string& /*server*/, int /*port*/) {}
    // At the start of the room visit.
    virtual void ConnectVideo(const std::string& /*server*/, int /*port*/) {}

    // Shutdown, in the order the session calls them.
    virtual void StopMedia() {}            // capture, display, codec, capture device
    virtual void ReleaseBoardRight() {}    // only when held
    virtual void CloseBoardWindow() {}     // only when open
    virtual void ForgetWorkers() {}        // playback, capture and whiteboard objects
    virtual void CloseMediaChannels() {}   // "closevoice" and "closevideo" on open channels
    virtual void ReleaseBoardPictures() {} // roster images and whiteboard slot pictures
};

} // namespace kestrel
