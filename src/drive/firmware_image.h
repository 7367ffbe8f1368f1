#pragma once
// The controller firmware image as it goes to the flash: the built-in image of the
// controller byte with the patches that the flash and the options call for, and its
// header text. One piece for the firmware install of the format and the
// sorting-stage install.

#include <cstddef>
#include <cstdint>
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
};

// The built-in image of the drive's firmware byte (A1; A2 for 0xA2/0xA3; A4 for
// 0xA4/0xA5; A6 for 0xA6/0xA7) with the patches that apply, in the order IM, New-ID,
// Force-CE, two-plane, each logged, and the header text the last one leaves.
// False after logging why when there is no image for the byte or a file is missing.
bool BuildFirmwareImage(CDrive& drive, FirmwarePatchLog log, FirmwareImage& image);

} // namespace velmira
