/*
 * Generates the test data from a table computed at compile time and loads it into controller RAM.
 * BuildTestPattern gets the bytes from TestPattern, which depends only on pass and sub-pattern, so
 * the same arguments give the same data again.
 */
#include "sorting/test_pattern.h"

#include <span>

#include "platform/log_format.h"

namespace velmira {

namespace {

// A 32-bit xorshift generator from a fixed seed: the same bytes in every build.
constexpr std::array<uint8_t, kPatternBaseBytes> MakeBaseTable()
{
    std::array<uint8_t, kPatternBaseBytes> table{};
    // The seed must not be 0, since xorshift would then produce nothing but zeros.
    uint32_t x = 0x56454C4Du;  // "VELM"
    for (auto& byte : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return table;
}

constexpr std::array<uint8_t, kPatternBaseBytes> kPatternBase = MakeBaseTable();

} // namespace

const std::array<uint8_t, kPatternBaseBytes>& PatternBaseTable() { return kPatternBase; }

std::array<uint8_t, kTestPatternBytes> TestPattern(int pass, int subPattern)
{
    // Passes 2p and 2p + 1 share this offset and use complementary masks, so together they write
    // every bit of a page both as 0 and as 1. Pass 3 with sub-pattern 0 writes base + 1 unchanged;
    // pass 2 writes its complement.
    const int offset = pass >> 1;
    const int k = subPattern % 3;
    const bool odd = (pass & 1) != 0;
    uint8_t mask = 0;
    if (k == 0)
        mask = odd ? 0x00 : 0xFF;
    else if (k == 1)
        mask = odd ? 0xFF : 0x00;
    else
        mask = odd ? 0x55 : 0xAA;
    std::array<uint8_t, kTestPatternBytes> bytes{};
    for (std::size_t i = 0; i < kPatternBaseBytes; ++i)
        bytes[i] = static_cast<uint8_t>((kPatternBase[i] + offset) & 0xFF) ^ mask;
    // Reads the finished bytes, mask included, so it must follow the loop above.
    for (std::size_t i = 0; i < 512; ++i)
        bytes[kPatternBaseBytes + i] = static_cast<uint8_t>(~bytes[i]);
    return bytes;
}

void BuildTestPattern(CDrive& drive, int pass, int subPattern)
{
    const std::array<uint8_t, kTestPatternBytes> bytes = TestPattern(pass, subPattern);
    for (uint32_t part = 0; part < 3; ++part)
        drive.WriteRam(kTestPatternAddress + part * 512, std::span<const uint8_t, 512>(bytes.data() + part * 512, 512));
    if (drive.Context().DetailLogLevel != 0) {
        drive.LogPrintf("\t### %02X%02X-%02X%02X-", bytes[0], bytes[1], bytes[512], bytes[513]);
        drive.LogPrintf("%02X%02X ###\r\n", bytes[1024], bytes[1025]);
    }
}

} // namespace velmira
