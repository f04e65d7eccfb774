/*
 * Wraps libsodium's crypto_pwhash string functions: picks cost limits, hashes a password into a
 * string that carries its own salt and cost, and verifies a password against such a string.
 * InitPasswordHashing runs sodium_init, which libsodium needs before these calls.
 */
#include "server/core/password.h"

#include <cstdlib>
#include <sodium.h>

namespace kestrel::server {

HashCost InteractiveHashCost() {
    return HashCost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::optional<HashCost> HashCostFromEnvironment() {
    const char* value = std::getenv("KESTREL_PWHASH_COST");
    // An unset variable reads as empty, giving the interactive cost.
    const std::string_view name = value ? value : "";
    if (name.empty() || name == "interactive")
        return InteractiveHashCost();
    if (name == "min")
        return HashCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    if (name == "moderate")
        return HashCost{crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    return std::nullopt;
}

bool InitPasswordHashing() {
    return sodium_init() >= 0;
}

std::string HashPassword(std::string_view password, const HashCost& cost) {
    // crypto_pwhash_STRBYTES has room for the NUL-terminated string; the return builds a
    // std::string up to that NUL.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.opsLimit, cost.memLimit) != 0)
        return {};
    return out;
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
    // An empty stored hash never matches, even for an empty password.
    if (hash.empty())
        return false;
    // Cost and salt are read from the stored string, so hashes made at another cost still verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace kestrel::server
