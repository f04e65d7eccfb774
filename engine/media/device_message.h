// The message box text for a sound device that would not open: what failed and what to do, in
// words the interface translates, then what the device reported.
#pragma once

#include "platform/media/audio_port.h"

#include <string>

namespace kestrel {

// `failed` and `todo` are marked texts of one line each (UTF-8 source); the device's report, cut to
// 259 characters, follows on a line of its own after the marked label "设备报告：". GBK.
std::string DeviceMessage(const char* failed, const char* todo, const media::DeviceError& error);

} // namespace kestrel
