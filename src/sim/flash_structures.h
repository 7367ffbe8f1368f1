#pragma once
// The controller's reading of the system pages the station writes into the flash:
// the boot page, the page sector, the information page, the window pages and the
// firmware pages. Pure decoders over the first 2 KB of a page and its four 16-byte
// spare areas, so they can be checked against tables written by hand.
//
// Multi-byte numbers in the data bytes are big-endian; spare tags are little-endian.
// Every decoder refuses a page that breaks its layout and says why: the controller
// then stays without a disk rather than run from structures it cannot trust.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmira::sim {

inline constexpr uint16_t kNoBlock16 = 0xFFFF;

// The first 2048 data bytes of a page and the spare areas of its first four sectors
// (area a at spare[16 a]).
struct SystemPage {
    std::array<uint8_t, 2048> data{};
    std::array<uint8_t, 64> spare{};
};

// Spare tags of the system pages.
inline constexpr uint16_t kBootTag = 0x80;
inline constexpr uint16_t kInfoTag = 0x40;
inline constexpr uint16_t kFirmwareTag = 117;

// Whether the spare areas carry `tag` and `field` as the station fills them: area 0
// bytes 0..1 = tag, byte 2 = 0xF0; areas 1..3 bytes 0..1 = field, byte 2 = the
// field's high byte XOR its low byte.
bool HasSpareTag(const SystemPage& page, uint16_t tag, uint16_t field);

// The window page's own spare mark, which names its block.
bool HasWindowMark(const SystemPage& page, uint16_t block);

// The tag on the first page of the first block of window pair `pair`: area 0 holds
// ((pair << 8) | 0xF0) and 0xF0.
bool HasDataBlockTag(const SystemPage& page, uint8_t pair);

struct BootPage {
    uint32_t maxLba = 0;           // byte 8, as written (doubled on New-ID flash)
    uint16_t auxBlock = kNoBlock16;
    uint8_t windowCount = 0;
    uint16_t lastWindowPairs = 0;
    uint8_t halfPageMode = 0;
    uint8_t ceCount = 0;           // byte 30 + 1
    uint16_t infoBlock = kNoBlock16;
    uint8_t firmware = 0;
    uint16_t spareBlock = kNoBlock16;
    uint8_t ispCopyIndex = 0;      // k of the firmware pages
    uint8_t ispCopyStride = 0;     // N: 2 or 4
    std::array<uint16_t, 2> ispFields{kNoBlock16, kNoBlock16};  // bytes 52, 54 as written (shifted)
    // Firmware 0xA6/0xA7: the page list and the usable pages per block (bytes 512, 576).
    std::vector<uint8_t> pageList;
    uint8_t usablePages = 0;
};

inline constexpr uint8_t kBootSignature[4] = {0x5A, 0xA5, 0xA5, 0x5A};

// Whether the data begin with the boot signature.
bool HasBootSignature(const SystemPage& page);

// The boot page of a controller with `firmware` byte: signature, boot sector repeated
// over bytes 0..511, spare tag 0x80, and fields that can be.
std::optional<BootPage> DecodeBootPage(const SystemPage& page, uint8_t firmware, std::string* why);

// The page sector: the 64-byte page list (spare tag 0x80).
std::optional<std::vector<uint8_t>> DecodePageSector(const SystemPage& page, std::string* why);

// The information page: the blocks of `windowCount` windows (spare tag 0x40).
std::optional<std::vector<uint16_t>> DecodeInfoPage(const SystemPage& page, uint32_t windowCount, std::string* why);

// A window page of block `block` holding `pairs` block pairs: its 2 x pairs data
// blocks, each a real block, and 0xFFFF after them.
std::optional<std::vector<uint16_t>> DecodeWindowPage(const SystemPage& page, uint16_t block, uint32_t pairs,
                                                      std::string* why);

} // namespace velmira::sim
