#pragma once
// A folder of disk files as a set of simulated disks on a bus: what
// `velmira-cli run --simulate DIR` runs on, so each disk keeps its flash from one run
// to the next.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

inline constexpr const char* kDiskFileExtension = ".vsd";

struct SimFolderDisk {
    std::filesystem::path file;
    std::shared_ptr<SimDisk> disk;
    int port = 0;
};

// The disk files (*.vsd) of dir in name order, each loaded and plugged into port 1, 2, ...
// of the bus. When dir holds none, `createCount` disks are made from `model` (seed
// model.seed + i for disk i), saved as "disk-01.vsd", "disk-02.vsd", ... and plugged;
// they appear all together or not at all, and a start after one cut short finishes or
// drops what it left (as it drops the temporary files of saves whose process is gone).
// dir is created when missing. Nothing, with the reason, when a file is damaged, there
// are more files than ports, or a file cannot be written; the bus is then left as it was.
std::optional<std::vector<SimFolderDisk>> OpenSimFolder(const std::filesystem::path& dir, SimBus& bus,
                                                        const SimDiskModel& model, int createCount,
                                                        std::string* error);

// Saves every disk back to its file (also disks that are off the bus just now).
bool SaveSimFolder(const std::vector<SimFolderDisk>& disks, std::string* error);

// The disks of dir for a look that changes nothing: its disk files (*.vsd) as they
// are, or else one new disk per model file (*.ini) in name order, plugged into ports
// 1, 2, ... False with the reason when dir holds neither, a file is damaged, or there
// are more than `maxModels` model files.
bool PlugFolderAsItIs(const std::filesystem::path& dir, SimBus& bus, int maxModels, std::string* error);

// The model a new folder is made of: data/sim/samsung-slc-1g.ini under dataDir when it
// loads, the built-in DefaultModel() otherwise.
SimDiskModel FolderDefaultModel(const std::filesystem::path& dataDir);

} // namespace velmira::sim
