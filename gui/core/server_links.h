// How the login window reaches each server: encrypted or in clear, the TLS port shift, and
// whether the server has ever accepted a login over TLS, remembered in inf.ini's [serverlink]
// section, most recent first, for as many servers as the server list keeps. Before a login it
// sets up the session's link for the chosen server, and after it remembers what was learnt.
#pragma once

#include "engine/core/known_servers.h"
#include "engine/core/link_security.h"
#include "protocol/core/ports.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

class PromptPort;
struct SessionState;

struct ServerLink {
    bool encrypted = true;
    int portShift = kDefaultTlsPortShift;
    // A login was accepted over TLS: from then on, a TLS port that cannot be reached fails the
    // login instead of going on in clear.
    bool answeredOverTls = false;
};

class ServerLinks {
public:
    // `portShift`, when given (from the command line), replaces every remembered shift.
    ServerLinks(const std::filesystem::path& dataRoot, SessionState& state, PromptPort& prompts,
                std::optional<int> portShift);

    // What is remembered for `server` (GBK, as typed); a new server is encrypted at the
    // default shift.
    ServerLink For(std::string_view server) const;
    // The largest shift that keeps every TLS port of the session's port offset below 65536.
    int LargestPortShift() const;
    // Sets up the session's link to reach `server` as `chosen` says, for the login or
    // registration about to start; false, after a message, when TLS cannot be set up.
    bool Use(std::string_view server, const ServerLink& chosen);
    // A login on the server of the last Use was accepted: the choice is remembered for it, and
    // whether it answered over TLS.
    bool LoginAccepted();

private:
    std::string iniPath_;
    SessionState& state_;
    PromptPort& prompts_;
    std::optional<int> portShift_;
    KnownServers known_;
    TrustOnFirstUse judge_;
    std::string usedServer_;
    ServerLink used_;
};

} // namespace kestrel
