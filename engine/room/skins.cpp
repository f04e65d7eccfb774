/*
 * Reads the skin list and the saved window look from the configuration file, keeping skins in slot
 * order.
 */
#include "engine/room/skins.h"

namespace kestrel {

namespace {
constexpr int kSkinSlots = 10;
constexpr std::size_t kCodeBytes = 2;
} // namespace

std::vector<Skin> ReadSkinList(const ConfigFile& ini) {
    std::vector<Skin> skins;
    for (int slot = 1; slot <= kSkinSlots; ++slot) {
        std::string value;
        if (!ini.GetValue("MAINFACE", "face" + std::to_string(slot), value) || value.empty())
            continue;
        // The value is split at its last comma, so a name may itself contain commas.
        const std::size_t comma = value.rfind(',');
        Skin skin;
        skin.name = comma == std::string::npos ? std::string() : value.substr(0, comma);
        // "Blue,b1" gives name "Blue" and code "b1". A value with no comma gets an empty name. A
        // one-byte value becomes the whole code.
        skin.code = value.substr(value.size() - std::min(value.size(), kCodeBytes));
        skins.push_back(std::move(skin));
    }
    return skins;
}

const Skin* FindSkinByName(const std::vector<Skin>& skins, std::string_view name) {
    for (const Skin& skin : skins) {
        if (skin.name == name)
            return &skin;
    }
    return nullptr;
}

WindowSettings ReadWindowSettings(const ConfigFile& ini) {
    WindowSettings settings;
    // A missing key leaves translucency at its default of 0 and the code empty.
    ini.GetInt("mywindow", "tm", settings.translucency);
    ini.GetValue("mywindow", "face", settings.skinCode);
    return settings;
}

} // namespace kestrel
