#pragma once
// The firmware image a disk gets: the built-in image of its controller generation
// (controller-maker data from the controller folder) with the patches its flash and
// options need, or the contents of the station's firmware code file. Both installs
// (the one of the block allocation and the sorting-stage one) use it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/drive.h"

namespace velmira {

inline constexpr std::size_t kFirmwareImageBytes = 32768;
inline constexpr std::size_t kFirmwareImagePages = 16;  // of 2048 bytes
inline constexpr std::size_t kFirmwarePageBytes = 2048;

struct FirmwareImage {
    std::vector<uint8_t> bytes;  // kFirmwareImageBytes
    std::string header;          // the text of the header page
    std::span<const uint8_t, kFirmwarePageBytes> Page(std::size_t i) const
    {
        return std::span<const uint8_t, kFirmwarePageBytes>(bytes.data() + i * kFirmwarePageBytes,
                                                            kFirmwarePageBytes);
    }
};

// Header text of a generation's image: 0xA1 -> "... Ver A1.00", 0xA2/0xA3 -> A2,
// 0xA4/0xA5 -> A4, 0xA6/0xA7 -> A6; none for any other controller byte.
std::optional<std::string> BuiltInFirmwareHeader(uint8_t firmwareVersion);

// The IM patch's three value bytes for option ID32 and a chip-enable count.
std::array<uint8_t, 3> ImPatchValues(uint8_t id32, uint32_t ceCount);

// Which log line announces the IM patch: the block allocation's install or the
// sorting-stage install.
enum class ImPatchLog { Install, SortingStage };

// The built-in image of the drive's controller byte with its patches applied in the
// order IM (Intel or Micron flash with option ID32 set), New-ID (NewIdFlash), Force-CE
// (ForceCEEnabled), two-plane (TwoPlaneParam2); the last three exist for the A6 image
// only. Each patch is logged and sets the header text it stands for. Nothing (after
// "### Err: no ISP code for this ASIC=0x%02X" or the reason a maker file is missing)
// when there is no image.
std::optional<FirmwareImage> BuildBuiltInFirmware(CDrive& drive, ImPatchLog imLog);

// The station's firmware code file: its first 32 KB, then (for a longer file) its
// next 32 KB written over the start of the image; bytes a short file does not reach
// are 0. The header text is the path. Nothing, with the reason, when the file cannot
// be read.
std::optional<FirmwareImage> LoadFirmwareFile(const std::filesystem::path& path, std::string& error);

} // namespace velmira
