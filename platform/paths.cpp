/*
 * Works out the data directory, the port offset and the TLS port shift from a command-line value,
 * then the environment, then fixed defaults. The two numeric resolvers return a PortOffset holding
 * the value. When the text is rejected, it also holds a message that names where the text came
 * from, and the value goes back to its default. ResolveTlsPortShift takes the already resolved
 * offset, so the offset has to be resolved first.
 */
#include "platform/paths.h"

#include "protocol/core/ports.h"

#include <charconv>
#include <cstdlib>

namespace kestrel {

namespace {
// A variable that is set but empty counts as unset, so an empty KESTREL_HOME falls through to the
// next choice.
std::optional<std::string_view> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string_view(value);
}
} // namespace

std::filesystem::path ResolveDataRoot(std::optional<std::string_view> fromCommandLine) {
    if (fromCommandLine && !fromCommandLine->empty())
        return std::filesystem::path(*fromCommandLine);
    if (auto home = Environment("KESTREL_HOME"))
        return std::filesystem::path(*home);
    if (auto xdg = Environment("XDG_DATA_HOME"))
        return std::filesystem::path(*xdg) / "kestrel";
    const auto home = Environment("HOME");
    return std::filesystem::path(home ? *home : std::string_view(".")) / ".local/share/kestrel";
}

PortOffset ResolvePortOffset(std::optional<std::string_view> fromCommandLine) {
    const char* source = "--port-offset";
    // Only an absent command-line value sends the lookup to the environment; a command-line value
    // given as empty text is parsed and rejected.
    std::optional<std::string_view> text = fromCommandLine;
    if (!text) {
        text = Environment("KESTREL_PORT_OFFSET");
        source = "KESTREL_PORT_OFFSET";
    }
    PortOffset result;
    if (!text)
        return result;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [last, ec] = std::from_chars(begin, end, result.value);
    // from_chars accepts no leading blanks or plus sign, so " 7" and "+7" fail; "-3" parses but
    // fails the range check; "12x" stops early, leaving last before end.
    if (ec != std::errc() || last != end || result.value < 0 || result.value > kMaxPortOffset) {
        result.value = 0;
        result.error = std::string(source) + " must be a whole number from 0 to " +
                       std::to_string(kMaxPortOffset) + ", not \"" + std::string(*text) + "\"";
    }
    return result;
}

PortOffset ResolveTlsPortShift(std::optional<std::string_view> fromCommandLine, int portOffset) {
    PortOffset result{kDefaultTlsPortShift, {}};
    if (!fromCommandLine)
        return result;
    // The shift is bounded by what the offset leaves: with an offset of 10 the largest accepted
    // shift is kMaxPortOffset minus 10.
    const int largest = kMaxPortOffset - portOffset;
    const char* begin = fromCommandLine->data();
    const char* end = begin + fromCommandLine->size();
    const auto [last, ec] = std::from_chars(begin, end, result.value);
    if (ec != std::errc() || last != end || result.value < 1 || result.value > largest) {
        result.value = kDefaultTlsPortShift;
        result.error = "--tls-port-shift must be a whole number from 1 to " +
                       std::to_string(largest) + " with port offset " + std::to_string(portOffset) +
                       ", not \"" + std::string(*fromCommandLine) + "\"";
    }
    return result;
}

} // namespace kestrel
