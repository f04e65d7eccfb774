// Remembered passwords are never stored in clear: each is sealed with a random per-user key
// kept in a file only its owner can read, and written as hexadecimal text.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

class PasswordVault {
public:
    explicit PasswordVault(std::filesystem::path keyFile);
    ~PasswordVault();
    PasswordVault(const PasswordVault&) = delete;
    PasswordVault& operator=(const PasswordVault&) = delete;

    // $XDG_CONFIG_HOME/kestrel/login.key, else ~/.config/kestrel/login.key.
    static std::filesystem::path DefaultKeyFile();

    // The sealed form (hexadecimal, no ","), creating the key file on first use. Nothing when
    // no key can be had: the password is then not remembered at all.
    std::optional<std::string> Protect(std::string_view password);
    // The clear password of a stored part: unsealed when it is in the sealed form, otherwise
    // taken as it stands (files written in clear are still read).
    std::string Reveal(std::string_view stored);
    // Whether `stored` is in the sealed form (and this user's key opens it).
    bool IsSealed(std::string_view stored) { return Unseal(stored).has_value(); }
    // False when the crypto library could not start: nothing is sealed or unsealed, and what
    // is stored cannot be told apart from clear text.
    bool Usable() const { return usable_; }

private:
    std::optional<std::string> Unseal(std::string_view stored);
    bool LoadKey();
    bool CreateKey();

    std::filesystem::path keyFile_;
    std::array<unsigned char, 32> key_{};
    bool haveKey_ = false;
    bool usable_ = false;
};

} // namespace kestrel
