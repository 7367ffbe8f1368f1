#pragma once
// The controller firmware image as it goes to the flash: the built-in image of the
// controller byte with the patches that the flash and the options call for, and its
// header text; or the contents of the station's firmware code file. One piece for the
// firmware install of the format and the sorting-stage install.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "drive/drive.h"

namespace velmira {

inline constexpr std::size_t kFirmwareImageBytes = 32768;
inline constexpr std::size_t kFirmwarePageBytes = 2048;
inline constexpr std::size_t kFirmwareImagePages = 16;

// The two installs word the IM patch's log line differently.
enum class FirmwarePatchLog : uint8_t {
    Install,       // "\t>> Enable IM feature setting (%d,%d,%d)"
    SortingStage,  // "   >>> Enable IM feature setting (%d,%d,%d)"
};

struct FirmwareImage {
    std::vector<uint8_t> Bytes;  // kFirmwareImageBytes
    std::string HeaderText;

    // Image page i (0..15).
    std::span<const uint8_t, kFirmwarePageBytes> Page(std::size_t i) const
    {
        return std::span<const uint8_t, kFirmwarePageBytes>(Bytes.data() + i * kFirmwarePageBytes,
                                                            kFirmwarePageBytes);
    }
};

// The built-in image of the drive's firmware byte (A1; A2 for 0xA2/0xA3; A4 for
// 0xA4/0xA5; A6 for 0xA6/0xA7) with the patches that apply, in the order IM (Intel or
// Micron flash with option ID32 set), New-ID (NewIdFlash), Force-CE (ForceCEEnabled),
// two-plane (TwoPlaneParam2), each logged, and the header text the last one leaves;
// the last three exist for the A6 image only. False after logging why when there is
// no image for the byte ("### Err: no ISP code for this ASIC=0x%02X") or a file is missing.
bool BuildFirmwareImage(CDrive& drive, FirmwarePatchLog log, FirmwareImage& image);

// The IM patch's three value bytes for option ID32 and a chip-enable count.
std::array<uint8_t, 3> ImPatchValues(uint8_t id32, uint32_t ceCount);

// The station's firmware code file (no patches): its first 32 KB, then, for a longer
// file, its next 32 KB written over the start of the image; bytes a short file does not
// reach are 0. The header text is the path. False with the reason when it cannot be read.
bool LoadFirmwareFile(const std::filesystem::path& path, FirmwareImage& image, std::string& error);

} // namespace velmira
