// The message box text for a sound device that would not open.
#pragma once

#include "platform/media/audio_port.h"

#include <string>

namespace kestrel {

// `format` holds a %s for `word`, a %x for the error's code and a %s for its text, which is cut
// to 259 characters. GBK.
std::string DeviceMessage(const char* format, const char* word, const media::DeviceError& error);

} // namespace kestrel
