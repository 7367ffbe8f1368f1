#pragma once
// A finished volume image saved as a file that stands for the whole unit: the image's
// sectors at their places and the rest of the unit, up to its size, a sparse hole. The
// file is written under a temporary name and renamed into place, so a failure leaves
// no half-written file behind.

#include <filesystem>
#include <string>

#include "disk/volume_builder.h"

namespace velmira {

// Saves the image of a finished builder. False with a reason when the file cannot be written.
bool SaveUnitImage(const VolumeBuilder& builder, const std::filesystem::path& file, std::string* error);

} // namespace velmira
