#pragma once
// What the drive object learns about the NAND flash behind the controller: chip
// enables, geometry from the ID bytes, maker and the controller-side options that
// identification and option resolution derive from them.

#include <array>
#include <cstdint>

namespace velmira {

inline constexpr int kMaxChipEnables = 8;
inline constexpr uint32_t kMaxTotalBlocks = 0x8000;

struct FlashParams {
    std::array<uint8_t, 5> FlashId{};          // maker, device, 3rd, 4th, 5th of the last CE that answered
    uint8_t CECount = 0;                       // chip enables that answered (0..8)
    std::array<uint16_t, kMaxChipEnables> BlocksPerCE{};  // 0 = absent
    uint16_t ChipBlocks = 0;                   // blocks of one chip
    uint16_t PagesPerBlock = 0;
    uint32_t SectorsPerPage = 4;               // preset by the job from the catalogue (non-zero = kept)
    uint32_t BlockKB = 0;                      // preset by the job (non-zero = kept)
    uint32_t DiesPerCE = 0;
    uint16_t BlocksPerDie = 0;
    uint32_t TotalBlocks = 0;                  // all CEs, at most 0x8000
    uint32_t GoodBlocks = 0;
    uint32_t NewIdFlash = 0;                   // set by the job from the catalogue
    uint32_t Mlc = 0;
    uint8_t MlcLayout = 0;
    uint32_t IsToshiba = 0;
    uint32_t IsSamsung = 0;
    uint32_t IsIntel = 0;
    uint32_t IsMicron = 0;
    uint32_t IsSanDisk = 0;
    uint8_t IsHynixSt = 0;
    uint32_t HynixMultiCE = 0;
    uint32_t HynixStDeviceFlag = 0;
    uint32_t TwoDieInterleave = 0;
    uint32_t ExtInfoValid = 0;
    uint32_t AblFlash = 0;
    uint32_t Abl1Gb = 0;
    uint32_t ToshibaPlaneCode = 1;
    uint32_t TwoPlaneParam = 0;
    uint32_t TwoPlaneParam2 = 0;
    uint32_t NoCacheProgram = 0;
    uint8_t CopyBack = 0;                      // 0xFF = copy back usable
    uint32_t FlashOptionT1 = 0;
    uint32_t FlashOptionT2 = 0;
    uint32_t FlashOptionT3 = 0;
    uint32_t No05E0 = 0;
    uint32_t SlcStyleAllocation = 0;
    uint16_t HalfCEBlocks = 0;
    uint8_t SpecialOption2 = 0;                // FeatureOptions byte 85 (ID22)
    uint8_t SpecialOption3 = 0;                // FeatureOptions byte 88 (ID25/29/30/31/33 bits)
};

// Chip size in MB from one flash ID table entry's five ID bytes b[0..4], with the
// clearing rules of the device-code table applied to b[2] and b[3] in place.
// 0 = no chip on that enable.
uint32_t ChipSizeMB(std::array<uint8_t, 5>& id);

} // namespace velmira
