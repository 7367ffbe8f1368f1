#pragma once
// The secure area's protected records: the two password scramblers, the password
// block of the area-family controllers, the hint blocks, and the password and hint
// fields of the card information page. Pure functions over byte buffers.
//
// The scramblers' position pairs, word constants and start pattern, and the per-position
// values added to the page's hint field, are this system's fixed constants (below). The
// controller firmware and the simulator use the same ones; changing any of them makes
// every disk produced before unreadable to its own controller.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmira {

using PasswordBytes = std::array<uint8_t, 20>;
using AreaKeyBytes = std::array<uint8_t, 32>;

// Exchanged position pairs of a scrambler's work copy, in the order they are applied.
inline constexpr std::array<std::array<uint8_t, 2>, 10> kScramblePairs = {{
    {0, 19}, {3, 11}, {7, 14}, {1, 8}, {5, 17}, {2, 13}, {9, 16}, {4, 12}, {6, 18}, {10, 15},
}};
// Added to the work copy's five little-endian 32-bit words; word k after pair 2k + 1.
inline constexpr std::array<uint32_t, 5> kScrambleWordConstants = {
    0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u, 0x3C6EF372u,
};
// What scrambler B's work copy holds where the password text does not reach.
inline constexpr std::array<uint8_t, 20> kScramblerBStart = {
    0x56, 0x4D, 0x52, 0x2D, 0x53, 0x45, 0x43, 0x55, 0x52, 0x45,
    0x2D, 0xA5, 0x3C, 0x96, 0x0F, 0xE1, 0x78, 0x1E, 0xC3, 0x69,
};
// Added (mod 256) to byte i of the page's 32-byte hint field.
constexpr uint8_t HintFieldOffset(std::size_t i) { return static_cast<uint8_t>(0x5A + 37 * i); }

// A password text (at most 20 characters kept) as its zero-padded 20 bytes.
PasswordBytes PasswordBuffer(std::string_view password);

// Scrambler A: the work copy is the buffer's bytes, or for controllers 0x90 and above
// the password text over 20 blanks. Scrambler B: the text over kScramblerBStart.
PasswordBytes ScrambleA(std::string_view password, uint8_t firmwareVersion);
PasswordBytes ScrambleB(std::string_view password);

// The password block's first 32 bytes (before the variant's own fields).
struct PasswordBlockHeader {
    uint8_t unit0Flags = 0;      // byte 4: 2 when an ISO image was written
    uint8_t unit1Flags = 0;
    uint32_t securePublicField = 0;  // the card information page's value at 304
    bool publicAes = false, publicSoftwareWP = false;
    bool secureAes = false, secureSoftwareWP = false;
    uint8_t publicKeyCode = 0, secureKeyCode = 0;
};
using SectorBlock = std::array<uint8_t, 512>;

// 2 for a 256-bit key, 1 for 192, 0 otherwise.
uint8_t AesKeySizeCode(int keyBits);

// The common part; bytes 32..511 from `random` (480 bytes).
SectorBlock PasswordBlock(const PasswordBlockHeader& header, std::span<const uint8_t, 480> random);
// Controller 0x92: the digests of the secure and the first user password, each with
// the area key wrapped in the second scrambler's digest, and their hints.
void AddKeyedPasswords(SectorBlock& block, std::span<const std::string_view, 2> passwords,
                       std::span<const std::string_view, 2> hints, const AreaKeyBytes& areaKey);
// Other area-family controllers: every non-empty password of the four, scrambled.
// Returns a bit per password installed (bit n = entry n).
unsigned AddPlainPasswords(SectorBlock& block, std::span<const std::string_view, 4> passwords,
                           uint8_t firmwareVersion);

// Hint blocks: one hint in bytes 4..131, or four at 4, 132, 260 (128 bytes) and 388 (124).
SectorBlock HintBlock(std::string_view hint);
SectorBlock HintBlocks(std::span<const std::string_view, 4> hints);

// The card information page's hint field (680: "HINT", 684: length and 31 bytes, offset
// per position) and password field (1044: the password after scrambler A).
void PutPageHint(std::span<uint8_t, 2048> page, std::string_view hint);
void PutPagePassword(std::span<uint8_t, 2048> page, std::string_view password, uint8_t firmwareVersion);

} // namespace velmira
