/*
 * Thin wrappers that hand the caller's spans to OpenSSL's one-shot SHA-1 and its random generator.
 */
#include "platform/secure_digest.h"

#include <algorithm>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace velmira {

Sha1Digest Sha1(std::span<const uint8_t> bytes)
{
    Sha1Digest digest{};
    SHA1(bytes.data(), bytes.size(), digest.data());
    return digest;
}

bool FillSecureRandom(std::span<uint8_t> out)
{
    if (out.empty())
        return true;
    // Only 1 means success; RAND_bytes reports failure as 0 or -1.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1)
        return true;
    std::fill(out.begin(), out.end(), uint8_t{0});
    return false;
}

} // namespace velmira
