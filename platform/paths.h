// Where the program keeps its data and which port offset it uses, from the command line, the
// environment or the defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// --home DIR, else $KESTREL_HOME, else $XDG_DATA_HOME/kestrel, else ~/.local/share/kestrel.
std::filesystem::path ResolveDataRoot(std::optional<std::string_view> fromCommandLine);

struct PortOffset {
    int value = 0;
    std::string error; // empty when the value is valid
    bool ok() const { return error.empty(); }
};

// --port-offset N, else $KESTREL_PORT_OFFSET, else 0. Must be a whole number that keeps every
// port below 65536.
PortOffset ResolvePortOffset(std::optional<std::string_view> fromCommandLine);

// --tls-port-shift N, else the default shift: a whole number from 1 that keeps every TLS port
// (each port at `portOffset` plus N) below 65536.
PortOffset ResolveTlsPortShift(std::optional<std::string_view> fromCommandLine, int portOffset);

} // namespace kestrel
