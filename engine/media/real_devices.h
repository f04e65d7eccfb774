// The machine's devices and the H.263 codec as the user chose them: the Qt microphone and
// speaker, the chosen camera (the synthetic one when the machine has none), libavcodec.
#pragma once

#include "engine/media/media_devices.h"
#include "engine/media/media_settings.h"

#include <filesystem>

namespace kestrel {

// The camera's "videocapture.log" and the decoder's "decoder.log" go to `dataRoot`.
MediaDevices RealMediaDevices(const MediaSettings& settings, const std::filesystem::path& dataRoot);
// The machine's microphones, speakers and cameras, the synthetic camera last.
MediaDeviceLists MachineDeviceLists();

} // namespace kestrel
