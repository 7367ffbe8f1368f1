#pragma once
// The controller maker's routine images that the drive sends with its FF 40
// commands. They are opaque data files in the station's controller folder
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

enum class Routine : uint8_t {
    ForceCE,        // switches Force-CE on or off
    PageSizeProbe,  // tells a 2 KB from a 4 KB page
    EraseReadA4,    // multi-block erase, controllers 0xA4/0xA5
    EraseReadA6,    // multi-block erase, controllers 0xA6/0xA7
    SectorAddress,  // physical address of the last logical sector read
};
inline constexpr std::size_t kRoutineCount = 5;

struct RoutineFile {
    Routine routine;
    const char* fileName;
    std::size_t size;
};

// File name and exact size of every routine image.
std::span<const RoutineFile, kRoutineCount> RoutineFiles();
const RoutineFile& RoutineFileOf(Routine routine);

class ControllerData {
public:
    // Reads every image from `folder`. Never fails as a whole: each image that is
    // missing, unreadable or of the wrong size is recorded with its reason.
    static std::shared_ptr<const ControllerData> Load(const std::filesystem::path& folder);

    // The image, or empty when it did not load.
    std::span<const uint8_t> Image(Routine routine) const;
    // Why the image did not load ("" when it did), e.g. "force_ce.bin is missing".
    const std::string& Problem(Routine routine) const;
    // Every problem, one line each; empty when all images loaded.
    std::vector<std::string> Problems() const;
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::array<std::vector<uint8_t>, kRoutineCount> images_;
    std::array<std::string, kRoutineCount> problems_;
};

// The process's one copy for `folder`: the first call loads it, later calls with the
// same folder return the same object. Safe to call from several threads.
std::shared_ptr<const ControllerData> SharedControllerData(const std::filesystem::path& folder);

} // namespace velmira
