// Where a room's sound and pictures come from and go to, as the clients' options and settings
// describe them: a device id, or a WAV file instead of the microphone or the speaker.
#pragma once

#include "engine/media/media_devices.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

namespace kestrel {

class Media;

struct DeviceChoice {
    // When set, this WAV file is the microphone; otherwise the input device with this id
    // (empty: the system's default).
    QString audioInFile;
    QByteArray audioInDevice;
    // When set, everything played is written to this WAV file instead of the output device.
    QString audioOutFile;
    QByteArray audioOutDevice;
    // A camera id, "synthetic" for the synthetic camera, empty for the default camera.
    QByteArray camera;
    // 20 ms recorder blocks and a playback buffer to match.
    bool lowLatency = false;
};

// The devices and the H.263 codec for `choice`; the camera and decoder logs go to `logFolder`.
MediaDevices MakeMediaDevices(const DeviceChoice& choice, const std::filesystem::path& logFolder);

// Turns the room's voice and video on with `choice`, logging into the data root.
void UseDevices(Media& media, const DeviceChoice& choice, const std::filesystem::path& dataRoot);

} // namespace kestrel
