// Password hashes (libsodium's Argon2id string form). Only the hash is ever stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::server {

struct HashCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
};

// libsodium's interactive limits: about 0.1 s and 64 MiB per hash.
HashCost InteractiveHashCost();

// InteractiveHashCost, unless $KESTREL_PWHASH_COST says "min" (tests: still
// Argon2id, at its smallest cost) or "moderate". Empty when the variable holds anything else.
std::optional<HashCost> HashCostFromEnvironment();

// False when libsodium cannot start.
bool InitPasswordHashing();

// The hash string, or empty when hashing failed (out of memory).
std::string HashPassword(std::string_view password, const HashCost& cost);
bool VerifyPassword(std::string_view password, const std::string& hash);

} // namespace kestrel::server
