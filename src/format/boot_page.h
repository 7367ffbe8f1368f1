#pragma once
// The pages of the boot block, built byte for byte: the boot page the controller
// boots from (its first 64 bytes are the boot sector), the page sector with the page
// list, the setting sector with the option block and the settings record, and the
// page that keeps the start of the station file. Pure: the allocation writes them.
// Multi-byte numbers in the boot sector are big-endian.

#include <cstdint>
#include <span>
#include <string_view>

#include "config/feature_options.h"
#include "config/setting_sector_image.h"
#include "drive/flash_params.h"
#include "drive/page_spare.h"
#include "drive/system_blocks.h"
#include "format/format_state.h"

namespace velmira {

inline constexpr uint32_t kDefaultActl = 0x00800AA1;
// Bytes of the boot page the controller reads back and the allocation verifies.
inline constexpr uint32_t kBootPageCompareBytes = 576;
inline constexpr uint32_t kPageSectorCompareBytes = 64;

// The controller's clock (DPLL) values taken from the option block.
struct DpllSettings {
    uint16_t Value = 0;
    uint8_t Byte1 = 0;
    uint8_t Byte2 = 0;
    uint8_t Byte3 = 0;
    bool Enabled = false;
};

DpllSettings ResolveDpll(const FeatureOptions& options, uint32_t ceCount);
uint8_t DpllDividerByte(uint8_t byte1);

// Everything the boot sector is made of.
struct BootPageInput {
    FlashParams Flash;
    uint8_t FirmwareVersion = 0;
    uint32_t FlashRegisterCheck = 0;
    int FlashTypeIndex = 0;
    uint32_t HalfPageMode = 0;
    AllocationOptions Allocation;
    SystemBlocks System;
    SystemStructures Structures;
    PagePlan Pages;
    DpllSettings Dpll;
    bool FormatMarked = true;    // option block byte 32 non-zero
    uint32_t Actl = kDefaultActl;
};

uint8_t BootOptionByte14(const BootPageInput& in);
uint8_t BootOptionByte15(const BootPageInput& in);
uint8_t BootTimingByte(const BootPageInput& in);
uint8_t BootOptionByte50(const BootPageInput& in);
// Byte 8: MaxLba, twice that on New-ID flash.
uint32_t BootMaxLbaField(const BootPageInput& in);

PageImage BuildBootPage(const BootPageInput& in);
// PageList in bytes 0..63, the rest 0xFF.
PageImage BuildPageSector(const PageListArray& pageList);
// The option block in 0..95, 0xFF to 511, the settings image in 512..2047.
PageImage BuildSettingSector(const FeatureOptions& options, const SettingSectorImage& image);
// The first 2048 bytes of the station file (0xFF where it is shorter) with the
// boot block's spare bytes.
PageImage BuildStationFilePage(std::span<const uint8_t> stationFile);

} // namespace velmira
