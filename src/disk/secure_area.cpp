/*
 * Fills the fixed-offset records that hold a secure area's passwords, hints and wrapped key. Each
 * password goes through Scramble, which mixes a zero-padded buffer with a separately prepared work
 * copy; the result is stored as it is or hashed with SHA-1 first. A password block starts in
 * PasswordBlock, and AddKeyedPasswords or AddPlainPasswords then replaces parts of its random
 * filling. Hint blocks and page fields are built independently of it.
 */
#include "disk/secure_area.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"
#include "platform/secure_digest.h"

namespace velmira {

namespace {

constexpr uint8_t kInstalled = 0x50;

// Text longer than the field is cut. Shorter text leaves the remaining bytes as they were, so the
// padding is whatever the caller put there first, and no terminating zero is added.
void CopyText(uint8_t* field, std::size_t width, std::string_view text)
{
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The exchanges and word additions over the work copy, then every buffer byte gets
// the sum of the other work bytes.
PasswordBytes Scramble(PasswordBytes buffer, PasswordBytes work)
{
    for (std::size_t k = 0; k < kScramblePairs.size(); ++k) {
        std::swap(work[kScramblePairs[k][0]], work[kScramblePairs[k][1]]);
        // Word k / 2 changes after each odd pair: pairs 0 and 1 precede word 0, pairs 8 and 9
        // precede word 4. Later swaps move bytes already added to, so the order is part of the
        // result.
        if (k % 2 == 1) {
            uint8_t* word = work.data() + 4 * (k / 2);
            Put32(word, Get32(word) + kScrambleWordConstants[k / 2]);
        }
    }
    unsigned sum = 0;
    for (const uint8_t b : work)
        sum += b;
    // Taking work[i] off the total leaves the sum of the other 19 bytes, kept modulo 256 by the
    // cast.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(buffer[i] + sum - work[i]);
    return buffer;
}

void PutDigest(uint8_t* at, const PasswordBytes& scrambled)
{
    const Sha1Digest digest = Sha1(scrambled);
    std::memcpy(at, digest.data(), digest.size());
}

} // namespace

PasswordBytes PasswordBuffer(std::string_view password)
{
    PasswordBytes buffer{};
    CopyText(buffer.data(), buffer.size(), password);
    return buffer;
}

PasswordBytes ScrambleA(std::string_view password, uint8_t firmwareVersion)
{
    const PasswordBytes buffer = PasswordBuffer(password);
    PasswordBytes work = buffer;
    // For "abc" the work copy then ends in 17 blanks while buffer ends in 17 zeros; below 0x90 the
    // two are equal.
    if (firmwareVersion >= 0x90) {
        work.fill(' ');
        CopyText(work.data(), work.size(), password);
    }
    return Scramble(buffer, work);
}

PasswordBytes ScrambleB(std::string_view password)
{
    PasswordBytes work = kScramblerBStart;
    CopyText(work.data(), work.size(), password);
    return Scramble(PasswordBuffer(password), work);
}

uint8_t AesKeySizeCode(int keyBits) { return keyBits == 256 ? 2 : keyBits == 192 ? 1 : 0; }

SectorBlock PasswordBlock(const PasswordBlockHeader& h, std::span<const uint8_t, 480> random)
{
    SectorBlock block{};
    std::memcpy(block.data(), "USBC", 4);
    block[4] = h.unit0Flags;
    block[5] = h.unit1Flags;
    Put32(&block[6], h.securePublicField);
    block[10] = h.publicAes ? kInstalled : 0;
    block[11] = h.publicKeyCode;
    block[12] = h.publicSoftwareWP ? kInstalled : 0;
    block[13] = h.secureAes ? kInstalled : 0;
    block[14] = h.secureKeyCode;
    block[15] = h.secureSoftwareWP ? kInstalled : 0;
    // Covers bytes 32..511, so passwords and hints can only be put in afterwards.
    std::memcpy(&block[32], random.data(), random.size());
    return block;
}

void AddKeyedPasswords(SectorBlock& block, std::span<const std::string_view, 2> passwords,
                       std::span<const std::string_view, 2> hints, const AreaKeyBytes& areaKey)
{
    block[30] = 0;
    block[31] = 0x33;
    for (std::size_t n = 0; n < 2; ++n) {
        // Entry 0 has its digest at 48..67 and its wrapped key at 80..111; entry 1 has them at
        // 112..131 and 144..175. The 12 bytes between digest and key stay random.
        uint8_t* at = &block[48 + 64 * n];
        PutDigest(at, ScrambleA(passwords[n], 0x92));
        const Sha1Digest wrap = Sha1(ScrambleB(passwords[n]));
        // The digest has 20 bytes and the key 32, so key bytes 20..31 reuse digest bytes 0..11.
        // The same XOR applied again gives the key back.
        for (std::size_t i = 0; i < areaKey.size(); ++i)
            at[32 + i] = static_cast<uint8_t>(areaKey[i] ^ wrap[i % wrap.size()]);
        uint8_t* hint = &block[256 + 128 * n];
        // The field still holds random bytes, which would otherwise follow a hint shorter than 32.
        std::memset(hint, 0, 32);
        CopyText(hint, 32, hints[n]);
    }
}

unsigned AddPlainPasswords(SectorBlock& block, std::span<const std::string_view, 4> passwords, uint8_t firmwareVersion)
{
    unsigned installed = 0;
    for (std::size_t n = 0; n < passwords.size(); ++n) {
        if (passwords[n].empty())
            continue;
        block[16 + 32 * n] = kInstalled;
        const PasswordBytes scrambled = ScrambleA(passwords[n], firmwareVersion);
        // Entry n's 20 bytes follow its mark: 17..36 for entry 0, 113..132 for entry 3.
        std::memcpy(&block[17 + 32 * n], scrambled.data(), scrambled.size());
        // Entries 0 and 2 installed give 5.
        installed |= 1u << n;
    }
    return installed;
}

namespace {

SectorBlock HintFields(std::span<const std::string_view> hints, std::span<const std::pair<int, int>> fields)
{
    SectorBlock block{};
    bool any = false;
    for (std::size_t i = 0; i < hints.size(); ++i) {
        CopyText(&block[fields[i].first], fields[i].second, hints[i]);
        any = any || !hints[i].empty();
    }
    // The mark is written only when some hint has text; otherwise the block stays all zeros.
    if (any) {
        const uint8_t mark[4] = {0x34, 0x12, 0xAA, 0x55};
        std::memcpy(block.data(), mark, sizeof mark);
    }
    return block;
}

} // namespace

SectorBlock HintBlock(std::string_view hint)
{
    const std::pair<int, int> field[] = {{4, 128}};
    return HintFields(std::span<const std::string_view>(&hint, 1), field);
}

SectorBlock HintBlocks(std::span<const std::string_view, 4> hints)
{
    // The last field is 4 bytes shorter because 388 + 124 already reaches the block's end at 512.
    const std::pair<int, int> fields[] = {{4, 128}, {132, 128}, {260, 128}, {388, 124}};
    return HintFields(hints, fields);
}

void PutPageHint(std::span<uint8_t, 2048> page, std::string_view hint)
{
    std::memcpy(&page[680], "HINT", 4);
    uint8_t field[32] = {};
    field[0] = static_cast<uint8_t>(hint.size());
    CopyText(field + 1, 31, hint);
    // The zero padding is offset too: an unused byte at position 5 is stored as 0x13, since 0x5A +
    // 185 is 275.
    for (std::size_t i = 0; i < sizeof field; ++i)
        page[684 + i] = static_cast<uint8_t>(field[i] + HintFieldOffset(i));
}

void PutPagePassword(std::span<uint8_t, 2048> page, std::string_view password, uint8_t firmwareVersion)
{
    const PasswordBytes scrambled = ScrambleA(password, firmwareVersion);
    std::memcpy(&page[1044], scrambled.data(), scrambled.size());
}

} // namespace velmira
