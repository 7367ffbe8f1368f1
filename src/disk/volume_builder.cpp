#include "disk/volume_builder.h"

#include "disk/fat_widths.h"

namespace velmira {

std::unique_ptr<VolumeBuilder> VolumeBuilder::Create(uint32_t totalSectors, std::string_view label)
{
    if (totalSectors < kMinimumSectors)
        return nullptr;
    std::unique_ptr<FatVolume> volume;
    switch (FatTypeForSize(totalSectors)) {
    case FatType::Fat12:
        volume = std::make_unique<Fat12Volume>(totalSectors, label);
        break;
    case FatType::Fat16:
        volume = std::make_unique<Fat16Volume>(totalSectors, label);
        break;
    case FatType::Fat32:
        volume = std::make_unique<Fat32Volume>(totalSectors, label);
        break;
    }
    return std::unique_ptr<VolumeBuilder>(new VolumeBuilder(std::move(volume)));
}

VolumeBuilder::~VolumeBuilder() = default;

const SectorImage& VolumeBuilder::Finish()
{
    volume_->WriteFats();
    return volume_->Image();
}

} // namespace velmira
