#include "engine/media/device_message.h"

#include "protocol/core/gbk.h"

#include <cstdio>

namespace kestrel {

namespace {
constexpr int kMaxErrorTextCharacters = 259;
} // namespace

std::string DeviceMessage(const char* format, const char* word, const media::DeviceError& error) {
    const std::string text = Gbk(error.text.left(kMaxErrorTextCharacters).toStdString());
    const int size = std::snprintf(nullptr, 0, format, word, error.code, text.c_str());
    std::string message(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(message.data(), message.size(), format, word, error.code, text.c_str());
    message.resize(static_cast<std::size_t>(size));
    return message;
}

} // namespace kestrel
