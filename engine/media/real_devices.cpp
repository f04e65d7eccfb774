/*
 * Turns stored media settings into a DeviceChoice and builds the real devices from it;
 * MachineDeviceLists gathers the system's audio inputs, audio outputs and cameras to offer the
 * user.
 */
#include "engine/media/real_devices.h"

#include "engine/media/device_choice.h"

namespace kestrel {

MediaDevices RealMediaDevices(const MediaSettings& settings,
                              const std::filesystem::path& dataRoot) {
    DeviceChoice choice;
    choice.audioInDevice = settings.audioInput;
    choice.audioOutDevice = settings.audioOutput;
    choice.camera = settings.camera;
    choice.lowLatency = settings.lowLatency;
    return MakeMediaDevices(choice, dataRoot);
}

MediaDeviceLists MachineDeviceLists() {
    return {media::AudioInputDevices(), media::AudioOutputDevices(), media::Cameras()};
}

} // namespace kestrel
