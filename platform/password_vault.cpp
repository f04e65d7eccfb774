/*
 * Seals and opens remembered passwords with libsodium's secretbox under one 32-byte key kept in a
 * key file. Protect and Unseal get the key through LoadKey, which caches it once read; only
 * Protect falls back to CreateKey, which writes a new random key when none loads. A sealed value
 * is the nonce followed by the authenticated ciphertext, written as lower-case hexadecimal. Reveal
 * returns any stored text that does not open unchanged.
 */
#include "platform/password_vault.h"

#include <QtGlobal>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrel {

static_assert(crypto_secretbox_KEYBYTES == 32);

namespace {
// Each sealed value is this many bytes longer than its password: the random nonce in front plus
// the authentication tag.
constexpr std::size_t kSealOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        // write may take only part of the buffer, and the loop carries on from where it stopped. A
        // zero or failing write ends it with false; an interrupted write is not retried.
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

PasswordVault::PasswordVault(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {
    // While usable_ is false, LoadKey and CreateKey both refuse, so nothing is sealed or unsealed.
    usable_ = sodium_init() >= 0;
    if (!usable_)
        qWarning("libsodium cannot start: passwords will not be remembered this time");
}

PasswordVault::~PasswordVault() {
    // The key is wiped from memory when the vault goes away.
    sodium_memzero(key_.data(), key_.size());
}

std::filesystem::path PasswordVault::DefaultKeyFile() {
    std::filesystem::path base;
    // An empty variable counts as unset. With neither variable set, the key goes under the working
    // directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".";
    return base / "kestrel" / "login.key";
}

bool PasswordVault::LoadKey() {
    // Once loaded, the key stays in memory, so a successful read happens at most once per vault.
    if (haveKey_)
        return true;
    if (!usable_)
        return false;
    const int fd = ::open(keyFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    unsigned char extra;
    // The file must be exactly 32 bytes: the size check passes, one read fills the whole key, and
    // a further read finds the end of the file.
    const bool ok = ::fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(key_.size()) &&
                    ::read(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size()) &&
                    ::read(fd, &extra, 1) == 0;
    // A key others can read protects nothing; take the access back.
    if (ok && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    // On failure haveKey_ stays false, so the next call tries the file again.
    haveKey_ = ok;
    return ok;
}

bool PasswordVault::CreateKey() {
    if (!usable_)
        return false;
    std::error_code error;
    // Creates the key's folder when needed; a folder that already exists is not an error.
    std::filesystem::create_directories(keyFile_.parent_path(), error);
    if (error)
        return false;
    std::array<unsigned char, 32> key;
    crypto_secretbox_keygen(key.data());
    // Written beside and renamed into place, so a key file is never seen half written.
    const std::filesystem::path temporary = keyFile_.string() + ".tmp";
    // Mode 0600 at creation, then fchmod again, because the umask can only narrow the mode given
    // to open and an existing temporary file keeps its old mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fsync before the rename, so the renamed file already holds the whole key on disk.
    const bool written =
        ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and the local copy wiped; key_ and haveKey_ are
    // left as they were.
    if (!written || ::rename(temporary.c_str(), keyFile_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        sodium_memzero(key.data(), key.size());
        return false;
    }
    key_ = key;
    sodium_memzero(key.data(), key.size());
    haveKey_ = true;
    return true;
}

std::optional<std::string> PasswordVault::Protect(std::string_view password) {
    if (!LoadKey() && !CreateKey())
        return std::nullopt;
    // For a 10-character password this is 24 + 16 + 10 = 50 bytes, written as 100 hexadecimal
    // characters.
    std::vector<unsigned char> sealed(kSealOverhead + password.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          nonce, key_.data());
    // sodium_bin2hex writes a terminating zero, so the string gets one extra byte that pop_back
    // removes.
    std::string hex(sealed.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), sealed.data(), sealed.size());
    hex.pop_back();
    return hex;
}

std::string PasswordVault::Reveal(std::string_view stored) {
    // Text that is not in the sealed form, or that this key cannot open, comes back as it stands.
    return Unseal(stored).value_or(std::string(stored));
}

std::optional<std::string> PasswordVault::Unseal(std::string_view stored) {
    // Short or odd-length text is rejected before any key is loaded, and Unseal never creates a
    // key.
    if (stored.size() < kSealOverhead * 2 || stored.size() % 2 != 0 || !LoadKey())
        return std::nullopt;
    std::vector<unsigned char> sealed(stored.size() / 2);
    std::size_t length = 0;
    // No characters are ignored and the whole input must decode, so any non-hexadecimal character
    // means the text is not sealed.
    if (sodium_hex2bin(sealed.data(), sealed.size(), stored.data(), stored.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != sealed.size())
        return std::nullopt;
    std::string clear(sealed.size() - kSealOverhead, '\0');
    // A wrong key or altered text fails the tag check and gives nothing.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   key_.data()) != 0)
        return std::nullopt;
    return clear;
}

} // namespace kestrel
