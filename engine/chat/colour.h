// Colours of chat text and their wire form: decimal red, green and blue joined by commas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kNameColour{0, 0, 255};
inline constexpr Rgb kNoticeColour{255, 0, 0};
inline constexpr Rgb kSystemColour{0, 0, 0};
// Text that opens a received file or its folder when clicked.
inline constexpr Rgb kLinkColour{0, 102, 204};
inline constexpr Rgb kDefaultTextColour{0, 136, 255};
inline constexpr Rgb kWhite{255, 255, 255};

// Red is the part before the first comma, green the part between the first and the last comma,
// blue the part after the last comma; each read as a decimal of which the low eight bits count.
// Missing digits give 0, so malformed text still gives a colour.
Rgb ParseColourText(std::string_view text);

// "0,136,255"
std::string ColourText(Rgb colour);

} // namespace kestrel
