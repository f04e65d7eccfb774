// The servers and logins remembered in inf.ini, most recent first: six servers and six logins,
// each login "name,sealed password,server" with an empty password part when not remembered.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

class PasswordVault;

inline constexpr int kRememberedCount = 6;
using RememberedList = std::array<std::string, kRememberedCount>;

struct LoginEntry {
    std::string name;
    std::string password; // as stored
    std::string server;
};
// Name before the first ",", server after the last one, password in between.
LoginEntry SplitLoginEntry(std::string_view entry);

// After a login on `used`: it moves to the front (a match counts only for entries longer than
// six bytes), or goes in front with the last entry dropped.
void RememberServer(RememberedList& servers, std::string_view used);
// After a login with the password remembered: `entry` goes in front, replacing the entry of the
// same name wherever it was, else dropping the last one.
void RememberLogin(RememberedList& logins, const LoginEntry& entry);
// After a login without it: the first entry of that name forgets its password and takes the
// server; the list is otherwise unchanged.
void ForgetPassword(RememberedList& logins, std::string_view name, std::string_view server);

class RememberedLogins {
public:
    RememberedLogins(std::string iniPath, PasswordVault& vault);

    struct Lists {
        RememberedList servers;
        RememberedList names;
        int transparency = 0; // mywindow/tm
        std::string face;     // mywindow/face
    };
    // Everything the login dialog shows at opening; empty lists when inf.ini cannot be read.
    Lists Load();

    struct Choice {
        std::string password; // in clear
        std::string server;
        bool remember = false;
    };
    // What the first login entry of `name` remembers; nothing when there is none.
    std::optional<Choice> ForName(std::string_view name);

    // Updates both lists after a successful login and writes inf.ini (existing keys only).
    // Every remembered password is written sealed.
    bool SaveAfterLogin(std::string_view server, std::string_view name, std::string_view password,
                        bool remember);

private:
    // The stored password part written sealed; empty when it cannot be sealed.
    std::string Sealed(std::string_view stored);

    std::string iniPath_;
    PasswordVault& vault_;
};

} // namespace kestrel
