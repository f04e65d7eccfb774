#include "engine/media/real_devices.h"

#include "platform/media/video_frame.h"

namespace kestrel {

MediaDevices RealMediaDevices(const MediaSettings& settings,
                              const std::filesystem::path& dataRoot) {
    MediaDevices devices;
    devices.microphone = media::QtAudioInput(settings.audioInput);
    devices.speaker = media::QtAudioOutput(settings.audioOutput);
    devices.camera = media::CameraById(settings.camera, dataRoot);
    devices.encoder = media::CreateH263Encoder;
    devices.decoder = [dataRoot] { return media::CreateH263Decoder(dataRoot); };
    devices.splitter = media::CreateH263Splitter;
    devices.frameToImage = media::FrameToImage;
    return devices;
}

MediaDeviceLists MachineDeviceLists() {
    return {media::AudioInputDevices(), media::AudioOutputDevices(), media::Cameras()};
}

} // namespace kestrel
