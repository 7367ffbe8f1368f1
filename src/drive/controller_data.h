#pragma once
// The controller maker's data: the routine images that the drive sends with its
// FF 40 commands, the firmware images and their patch blocks. They are opaque files in the station's controller folder
// (data/controller/ in this tree), loaded once per process, checked for their
// exact sizes and then shared read-only by every drive object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmira {

// Every file of maker data the station reads from the controller folder.
enum class MakerFile : uint8_t {
    // Routines of the FF 40 family.
    ForceCE,          // switches Force-CE on or off
    PageSizeProbe,    // tells a 2 KB from a 4 KB page
    EraseReadA4,      // multi-block erase and sorting tests 1 and 3, controllers 0xA4/0xA5
    EraseReadA6,      // the same, controllers 0xA6/0xA7
    ProgramA4,        // sorting test 2, 0xA4/0xA5
    ProgramA6,        // sorting test 2, 0xA6/0xA7
    BlockTestA4,      // block page test of the best-block search, 0xA4/0xA5
    BlockTestA6,      // the same, 0xA6/0xA7
    LastReadAddress,  // physical address of the last logical sector read
    // Firmware images (32 KB) and their patch blocks.
    FirmwareA1,
    FirmwareA2,
    FirmwareA4,
    FirmwareA6,
    PatchImA2A4At5000,
    PatchImA2A4At57F0,
    PatchImA6At5000,
    PatchImA6At5CA0,
    PatchNewIdA6At4000,
    PatchNewIdA6At4640,
    PatchForceCEA6At4010,
};
inline constexpr std::size_t kMakerFileCount = 20;

struct MakerFileInfo {
    MakerFile file;
    const char* fileName;
    std::size_t size;
};

// File name and exact size of every maker file.
std::span<const MakerFileInfo, kMakerFileCount> MakerFiles();
const MakerFileInfo& MakerFileOf(MakerFile file);

class ControllerData {
public:
    // Reads every image from `folder`. Never fails as a whole: each image that is
    // missing, unreadable or of the wrong size is recorded with its reason.
    static std::shared_ptr<const ControllerData> Load(const std::filesystem::path& folder);

    // The image, or empty when it did not load.
    std::span<const uint8_t> Image(MakerFile file) const;
    // Why the image did not load ("" when it did), e.g. "routine-force-ce.bin is missing".
    const std::string& Problem(MakerFile file) const;
    // Every problem, one line each; empty when all images loaded.
    std::vector<std::string> Problems() const;
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::array<std::vector<uint8_t>, kMakerFileCount> images_;
    std::array<std::string, kMakerFileCount> problems_;
};

// The process's one copy for `folder`: the first call loads it, later calls with the
// same folder return the same object. Safe to call from several threads.
std::shared_ptr<const ControllerData> SharedControllerData(const std::filesystem::path& folder);

} // namespace velmira
