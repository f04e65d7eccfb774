/*
 * Keeps the ini file's server and login lists, most recent first, and seals remembered passwords
 * through the vault. Every public method opens the file afresh: Load and ForName only read, while
 * SaveAfterLogin reads both lists, reorders them with RememberServer and RememberLogin or
 * ForgetPassword, and writes them back. A login entry is one comma-joined string that JoinEntry
 * writes and SplitLoginEntry or NamePart read. The helpers keep each list at six slots, putting a
 * new or reused entry in front.
 */
#include "engine/core/remembered_logins.h"

#include "platform/password_vault.h"
#include "protocol/core/config_file.h"

#include <algorithm>

namespace kestrel {

namespace {
constexpr std::string_view kServerSection = "serverip";
constexpr std::string_view kLoginSection = "loginname";
constexpr std::size_t kShortestMatchingServer = 7;

std::string Key(std::string_view section, int index) {
    return std::string(section) + std::to_string(index);
}

RememberedList ReadList(const ConfigFile& config, std::string_view section) {
    RememberedList list;
    for (int k = 0; k < kRememberedCount; ++k)
        config.GetValue(section, Key(section, k), list[k]);
    return list;
}

void WriteList(ConfigFile& config, std::string_view section, const RememberedList& list) {
    for (int k = 0; k < kRememberedCount; ++k)
        config.SetValue(section, Key(section, k), list[k], true);
}

std::string NamePart(std::string_view entry) {
    return std::string(entry.substr(0, entry.find(',')));
}

std::string JoinEntry(const LoginEntry& entry) {
    return entry.name + "," + entry.password + "," + entry.server;
}

// Moves list[from] to the front; the entries before it move down by one.
void MoveToFront(RememberedList& list, std::size_t from) {
    // Rotating the range [0, from+1) brings list[from] to slot 0: with a,b,c,d,e,f and from 3 the
    // list becomes d,a,b,c,e,f; slots after from are untouched.
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(from),
                list.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

// The last slot is overwritten first, so the oldest entry drops out: a,b,c,d,e,f with v gives
// v,a,b,c,d,e.
void PushFront(RememberedList& list, std::string value) {
    list.back() = std::move(value);
    MoveToFront(list, list.size() - 1);
}
} // namespace

LoginEntry SplitLoginEntry(std::string_view entry) {
    LoginEntry split;
    const std::size_t first = entry.find(',');
    split.name = std::string(entry.substr(0, first));
    if (first == std::string_view::npos)
        return split;
    // With "bob,pw,host" first is 3 and last is 6, giving password "pw" and server "host"; with
    // "bob,pw" last equals first, so everything after the comma is the password and the server
    // stays empty.
    const std::size_t last = entry.rfind(',');
    if (last > first) {
        split.password = std::string(entry.substr(first + 1, last - first - 1));
        split.server = std::string(entry.substr(last + 1));
    } else {
        split.password = std::string(entry.substr(first + 1));
    }
    return split;
}

void RememberServer(RememberedList& servers, std::string_view used) {
    const auto match = std::find_if(servers.begin(), servers.end(), [&](const std::string& s) {
        // Only entries of at least seven bytes can match; a used server with no match is pushed in
        // front.
        return s.size() >= kShortestMatchingServer && s == used;
    });
    if (match != servers.end())
        MoveToFront(servers, static_cast<std::size_t>(match - servers.begin()));
    else
        PushFront(servers, std::string(used));
}

void RememberLogin(RememberedList& logins, const LoginEntry& entry) {
    const auto same = std::find_if(logins.begin(), logins.end(), [&](const std::string& line) {
        return NamePart(line) == entry.name;
    });
    if (same != logins.end()) {
        *same = JoinEntry(entry);
        MoveToFront(logins, static_cast<std::size_t>(same - logins.begin()));
    } else {
        PushFront(logins, JoinEntry(entry));
    }
}

void ForgetPassword(RememberedList& logins, std::string_view name, std::string_view server) {
    const auto same = std::find_if(logins.begin(), logins.end(),
                                   [&](const std::string& line) { return NamePart(line) == name; });
    if (same != logins.end())
        *same = JoinEntry({std::string(name), {}, std::string(server)});
}

RememberedLogins::RememberedLogins(std::string iniPath, PasswordVault& vault)
    : iniPath_(std::move(iniPath)), vault_(vault) {}

RememberedLogins::Lists RememberedLogins::Load() {
    Lists lists;
    ConfigFile config;
    // A file that cannot be opened gives the default Lists: empty strings and transparency 0.
    if (!config.Open(iniPath_))
        return lists;
    lists.servers = ReadList(config, kServerSection);
    const RememberedList logins = ReadList(config, kLoginSection);
    for (int k = 0; k < kRememberedCount; ++k)
        lists.names[k] = NamePart(logins[k]);
    config.GetInt("mywindow", "tm", lists.transparency);
    config.GetValue("mywindow", "face", lists.face);
    return lists;
}

std::optional<RememberedLogins::Choice> RememberedLogins::ForName(std::string_view name) {
    ConfigFile config;
    if (!config.Open(iniPath_))
        return std::nullopt;
    // The first entry whose name part matches wins; its password part goes through Reveal, and
    // remember is set just when the result is non-empty.
    for (const std::string& line : ReadList(config, kLoginSection)) {
        if (NamePart(line) != name)
            continue;
        const LoginEntry entry = SplitLoginEntry(line);
        Choice choice;
        choice.password = vault_.Reveal(entry.password);
        choice.server = entry.server;
        choice.remember = !choice.password.empty();
        return choice;
    }
    return std::nullopt;
}

std::string RememberedLogins::Sealed(std::string_view stored) {
    // A vault that cannot work cannot tell sealed parts from clear ones: keep them all for a
    // run where it can, rather than wiping what was remembered.
    if (stored.empty() || !vault_.Usable() || vault_.IsSealed(stored))
        return std::string(stored);
    // A sealing failure turns the part into an empty string, so that entry is written without a
    // password rather than in clear.
    return vault_.Protect(stored).value_or(std::string());
}

bool RememberedLogins::SaveAfterLogin(std::string_view server, std::string_view name,
                                      std::string_view password, bool remember) {
    ConfigFile config;
    if (!config.Open(iniPath_))
        return false;
    // Both lists are read, changed and written back into the same open file; nothing reaches disk
    // until Save, whose result is returned.
    RememberedList servers = ReadList(config, kServerSection);
    RememberServer(servers, server);
    WriteList(config, kServerSection, servers);

    RememberedList logins = ReadList(config, kLoginSection);
    // Entries still in clear from an older file are sealed now.
    for (std::string& line : logins) {
        LoginEntry entry = SplitLoginEntry(line);
        std::string sealed = Sealed(entry.password);
        if (sealed == entry.password)
            continue;
        entry.password = std::move(sealed);
        line = JoinEntry(entry);
    }
    // The new password is sealed directly with Protect after the resealing loop has run, so it is
    // not sealed twice; a failed Protect stores the entry with an empty password part.
    if (remember)
        RememberLogin(logins, {std::string(name), vault_.Protect(password).value_or(std::string()),
                               std::string(server)});
    else
        ForgetPassword(logins, name, server);
    WriteList(config, kLoginSection, logins);
    return config.Save();
}

} // namespace kestrel
