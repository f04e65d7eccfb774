/*
 * Reads and writes the chosen device ids and the low-latency flag in the ini's section. Ids are
 * percent-encoded on the way out and decoded on the way in. Writing first reads what the file
 * holds, so each key is set only when its value differs.
 */
#include "engine/media/media_settings.h"

#include <string>

namespace kestrel {

namespace {
constexpr const char* kSection = "mywindow";
constexpr const char* kAudioInputKey = "audioin";
constexpr const char* kAudioOutputKey = "audioout";
constexpr const char* kCameraKey = "camera";
constexpr const char* kLowLatencyKey = "lowlatency";

// Device ids come from the system and may hold any byte: percent-encoded, a line break or an
// equals sign can never split the ini line.
std::string Encode(const QByteArray& id) {
    // Besides the unreserved characters, only '/' and ':' stay as they are; an id like "a=b" is
    // stored as "a%3Db".
    return id.toPercentEncoding("/:").toStdString();
}

QByteArray ReadId(const ConfigFile& ini, const char* key) {
    std::string value;
    // A missing key gives an empty id, which picks the system's default device.
    if (!ini.GetValue(kSection, key, value))
        return {};
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(value));
}

void WriteIfChanged(ConfigFile& ini, const char* key, const QByteArray& held,
                    const QByteArray& chosen) {
    // A missing key reads back as empty, so choosing the default device never adds the key to a
    // file that lacks it.
    if (chosen != held)
        ini.SetValue(kSection, key, Encode(chosen), false);
}
} // namespace

MediaSettings ReadMediaSettings(const ConfigFile& ini) {
    MediaSettings settings;
    settings.audioInput = ReadId(ini, kAudioInputKey);
    settings.audioOutput = ReadId(ini, kAudioOutputKey);
    settings.camera = ReadId(ini, kCameraKey);
    int lowLatency = 0;
    ini.GetInt(kSection, kLowLatencyKey, lowLatency);
    // Only exactly 1 turns low latency on; a missing key or any other number leaves it off.
    settings.lowLatency = lowLatency == 1;
    return settings;
}

void WriteMediaSettings(ConfigFile& ini, const MediaSettings& settings) {
    const MediaSettings held = ReadMediaSettings(ini);
    WriteIfChanged(ini, kAudioInputKey, held.audioInput, settings.audioInput);
    WriteIfChanged(ini, kAudioOutputKey, held.audioOutput, settings.audioOutput);
    WriteIfChanged(ini, kCameraKey, held.camera, settings.camera);
    if (settings.lowLatency != held.lowLatency)
        ini.SetInt(kSection, kLowLatencyKey, settings.lowLatency ? 1 : 0, false);
}

} // namespace kestrel
