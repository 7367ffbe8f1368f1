#pragma once
// Reading a disk model from its INI file (data/sim/*.ini, section [Model]).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_model.h"

namespace velmira::sim {

// Keys: Name, FirmwareByte, Vendor, Product, Revision, ProductTag, CECount, ChipID
// (five hexadecimal bytes), NewID, ResetDelayMs, Seed; a missing key keeps the
// default model's value. Numbers are decimal or 0x-prefixed. Nothing, with a reason,
// when the file cannot be read or a value is not valid.
std::optional<SimDiskModel> LoadModelFile(const std::filesystem::path& file, std::string* error);

// The model files of a folder (*.ini), in name order.
std::vector<std::filesystem::path> ModelFilesIn(const std::filesystem::path& folder);

} // namespace velmira::sim
