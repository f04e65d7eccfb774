/*
 * Converts colours to and from the comma-separated decimal wire form, keeping only the low eight
 * bits of each parsed part.
 */
#include "engine/chat/colour.h"

#include "protocol/core/text_util.h"

namespace kestrel {

namespace {
// The value is cast to unsigned before masking. For example, 300 gives 300 & 0xFF = 44, and -1
// gives 255.
std::uint8_t LowByte(std::string_view digits) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(ParseDecimal(digits)) & 0xFFu);
}
} // namespace

Rgb ParseColourText(std::string_view text) {
    const std::size_t first = text.find(',');
    const std::size_t last = text.rfind(',');
    if (first == std::string_view::npos)
        return {0, 0, LowByte(text)}; // no comma: the whole text is the last part
    // With a single comma, first equals last, so green is empty and reads as 0. For example,
    // "12,34" gives red 12, green 0 and blue 34.
    const std::string_view middle =
        last > first ? text.substr(first + 1, last - first - 1) : std::string_view();
    return {LowByte(text.substr(0, first)), LowByte(middle), LowByte(text.substr(last + 1))};
}

std::string ColourText(Rgb colour) {
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue);
}

} // namespace kestrel
