// The window's look as inf.ini keeps it: the skin list of section MAINFACE and the saved skin
// and translucency of section mywindow. Names and codes are GBK bytes.
#pragma once

#include "protocol/core/config_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct Skin {
    std::string name; // everything before the value's last comma
    std::string code; // the value's last two bytes
};

// face1 to face10 in order; empty or missing keys are skipped.
std::vector<Skin> ReadSkinList(const ConfigFile& ini);

// The first skin with this display name, or nullptr.
const Skin* FindSkinByName(const std::vector<Skin>& skins, std::string_view name);

struct WindowSettings {
    int translucency = 0; // 1 draws the whole window at 158/255 opacity
    std::string skinCode;
};

// mywindow/tm and mywindow/face; missing keys give 0 and an empty code.
WindowSettings ReadWindowSettings(const ConfigFile& ini);

} // namespace kestrel
