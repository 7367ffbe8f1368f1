#pragma once
// The two cryptographic pieces the disk layout needs: the SHA-1 digest of a password
// buffer and bytes from a cryptographically secure random source. Both come from the
// system's crypto library (OpenSSL); nothing else of it is used.

#include <array>
#include <cstdint>
#include <span>

namespace velmira {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest Sha1(std::span<const uint8_t> bytes);

// Fills `out` from the secure source. False when the source cannot deliver; the
// buffer is then zeroed and must not be used as a key.
bool FillSecureRandom(std::span<uint8_t> out);

} // namespace velmira
