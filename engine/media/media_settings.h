// The user's choice of microphone, speaker and camera and the low-latency voice setting, as
// inf.ini keeps them in section mywindow. An empty device id is the system's default device.
#pragma once

#include "platform/media/audio_port.h"
#include "platform/media/camera_port.h"
#include "protocol/core/config_file.h"

#include <QByteArray>
#include <vector>

namespace kestrel {

struct MediaSettings {
    QByteArray audioInput;
    QByteArray audioOutput;
    QByteArray camera;
    bool lowLatency = false;

    bool operator==(const MediaSettings&) const = default;
};

// The devices offered besides the system's defaults.
struct MediaDeviceLists {
    std::vector<media::AudioDeviceInfo> inputs;
    std::vector<media::AudioDeviceInfo> outputs;
    std::vector<media::CameraInfo> cameras;
};

// Missing keys give the default devices and the usual block size.
MediaSettings ReadMediaSettings(const ConfigFile& ini);
// Writes the values that differ from what the file holds, adding keys an older file lacks, so a
// choice the user made is never dropped and an untouched file stays as it was.
void WriteMediaSettings(ConfigFile& ini, const MediaSettings& settings);

} // namespace kestrel
