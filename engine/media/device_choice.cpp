/*
 * Builds the MediaDevices set from a DeviceChoice and installs it on a Media; a WAV file name,
 * when set, takes the place of the matching device id.
 */
#include "engine/media/device_choice.h"

#include "engine/media/media.h"
#include "platform/media/video_frame.h"

namespace kestrel {

MediaDevices MakeMediaDevices(const DeviceChoice& choice, const std::filesystem::path& logFolder) {
    MediaDevices devices;
    devices.microphone = choice.audioInFile.isEmpty() ? media::QtAudioInput(choice.audioInDevice)
                                                      : media::WavFileInput(choice.audioInFile);
    devices.speaker = choice.audioOutFile.isEmpty() ? media::QtAudioOutput(choice.audioOutDevice)
                                                    : media::WavFileOutput(choice.audioOutFile);
    devices.camera = media::CameraById(choice.camera, logFolder);
    devices.encoder = media::CreateH263Encoder;
    // logFolder is copied into the factory, so every decoder made later logs to the same folder.
    devices.decoder = [logFolder] { return media::CreateH263Decoder(logFolder); };
    devices.splitter = media::CreateH263Splitter;
    devices.frameToImage = media::FrameToImage;
    return devices;
}

void UseDevices(Media& media, const DeviceChoice& choice, const std::filesystem::path& dataRoot) {
    // SetDevices comes last: it is what turns voice and video on and creates the decoder and
    // splitter.
    media.SetDataRoot(dataRoot);
    media.SetLowLatency(choice.lowLatency);
    media.SetDevices(MakeMediaDevices(choice, dataRoot));
}

} // namespace kestrel
