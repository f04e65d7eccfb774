/*
 * Keeps, per server, whether to connect encrypted, the TLS port shift, and whether a login was
 * ever accepted over TLS. Each server is one line "server,encrypted,shift,answered" under the keys
 * serverlink0, serverlink1 and so on in inf.ini. For reads the file on every call. Use records the
 * server and the choice and sets up the session's LinkSecurity. LoginAccepted is meant to follow
 * Use and writes the choice back at the front of the list. Every read and write opens the file
 * anew, so nothing is cached between calls.
 */
#include "gui/core/server_links.h"

#include "engine/core/remembered_logins.h"
#include "engine/core/session_state.h"
#include "net/gbk_qt.h"
#include "platform/data_root.h"
#include "platform/prompt_port.h"
#include "protocol/core/config_file.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <vector>

namespace kestrel {

namespace {

constexpr std::string_view kSection = "serverlink";

// Key(2) gives "serverlink2".
std::string Key(int index) {
    return std::string(kSection) + std::to_string(index);
}

struct Entry {
    std::string server;
    ServerLink link;
};

// True only when the whole text is one number, so "3x" and an empty field both fail.
bool ReadNumber(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "server,encrypted,shift,answered"; the server is what comes before the last three commas.
std::optional<Entry> ParseEntry(std::string_view line) {
    // The three numbers are cut off from the right, so commas inside the server name survive:
    // "a,b,1,3,0" gives server "a,b", encrypted 1, shift 3 and answered 0.
    std::string_view fields[3];
    std::string_view rest = line;
    for (int k = 2; k >= 0; --k) {
        const std::size_t comma = rest.rfind(',');
        if (comma == std::string_view::npos)
            return std::nullopt;
        fields[k] = rest.substr(comma + 1);
        rest = rest.substr(0, comma);
    }
    int encrypted = 0;
    int shift = 0;
    int answered = 0;
    // A line with no server, or with a shift outside 1 to kMaxPortOffset, is dropped. Any nonzero
    // flag counts as true.
    if (rest.empty() || !ReadNumber(fields[0], encrypted) || !ReadNumber(fields[1], shift) ||
        !ReadNumber(fields[2], answered) || shift < 1 || shift > kMaxPortOffset)
        return std::nullopt;
    return Entry{std::string(rest), {encrypted != 0, shift, answered != 0}};
}

std::string JoinEntry(const Entry& entry) {
    return entry.server + "," + (entry.link.encrypted ? "1" : "0") + "," +
           std::to_string(entry.link.portShift) + "," + (entry.link.answeredOverTls ? "1" : "0");
}

// Entries that do not read as one (an older file has none) are left out.
std::vector<Entry> ReadEntries(const ConfigFile& config) {
    // An empty line fails to parse and is skipped, so the result can hold fewer than
    // kRememberedCount entries.
    std::vector<Entry> entries;
    for (int k = 0; k < kRememberedCount; ++k) {
        std::string line;
        config.GetValue(kSection, Key(k), line);
        if (auto entry = ParseEntry(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace

ServerLinks::ServerLinks(const std::filesystem::path& dataRoot, SessionState& state,
                         PromptPort& prompts, std::optional<int> portShift)
    : iniPath_(InfIniPath(dataRoot).string()), state_(state), prompts_(prompts),
      portShift_(portShift), known_(QString::fromStdString(KnownServersPath(dataRoot).string())),
      judge_(known_, prompts, TrustOnFirstUse::FirstUse::Ask) {}

ServerLink ServerLinks::For(std::string_view server) const {
    // Lookup compares the trimmed name, so " host " finds the entry saved as "host".
    const std::string_view trimmed = Trim(server);
    ServerLink link;
    ConfigFile config;
    config.Open(iniPath_);
    for (const Entry& entry : ReadEntries(config))
        if (entry.server == trimmed) {
            link = entry.link;
            break;
        }
    // A shift given on the command line wins over both the remembered shift and the default.
    if (portShift_)
        link.portShift = *portShift_;
    return link;
}

int ServerLinks::LargestPortShift() const {
    // The session's own port offset uses up part of kMaxPortOffset, and what is left is the room
    // for the TLS shift.
    return kMaxPortOffset - state_.portOffset;
}

bool ServerLinks::Use(std::string_view server, const ServerLink& chosen) {
    usedServer_ = std::string(Trim(server));
    used_ = chosen;
    // answeredOverTls is not part of the user's choice; it comes from what was remembered for this
    // server.
    used_.answeredOverTls = For(usedServer_).answeredOverTls;
    LinkSecurity& link = state_.link;
    if (!chosen.encrypted) {
        link.Decrypt();
        return true;
    }
    QString error;
    if (!link.Encrypt(&error)) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "无法建立加密连接: ")) + ToGbk(error));
        return false;
    }
    link.portShift = chosen.portShift;
    // The link keeps a pointer to judge_, which lives as long as this ServerLinks does.
    link.judge = &judge_;
    // Until the server has shown it speaks TLS, an unreachable TLS port may just be a server
    // without it; afterwards it is someone keeping us off the encrypted port.
    link.plainFallback = !used_.answeredOverTls;
    return true;
}

bool ServerLinks::LoginAccepted() {
    ConfigFile config;
    // Without an earlier Use there is no server to remember, and nothing is written.
    if (usedServer_.empty() || !config.Open(iniPath_))
        return false;
    std::vector<Entry> entries = ReadEntries(config);
    std::erase_if(entries, [this](const Entry& entry) { return entry.server == usedServer_; });
    ServerLink learnt = used_;
    // Once true, the flag stays true: an earlier TLS answer is kept even if this login ran in
    // clear.
    learnt.answeredOverTls = used_.answeredOverTls || state_.link.Encrypted();
    // The server moves to the front, which keeps the list most recent first. Entries past
    // kRememberedCount are not written and so fall off.
    entries.insert(entries.begin(), Entry{usedServer_, learnt});
    // Every key is written, with empty values past the entries, so a shorter list also clears
    // stale lines.
    for (int k = 0; k < kRememberedCount; ++k)
        config.SetValue(
            kSection, Key(k),
            k < static_cast<int>(entries.size()) ? JoinEntry(entries[k]) : std::string(), false);
    return config.Save();
}

} // namespace kestrel
