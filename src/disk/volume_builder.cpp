/*
 * Picks the FAT volume class by unit size, then passes its image on to the caller and reports copy
 * errors. Finish has to come before ForEachRun, since it puts the FAT copies into the image being
 * walked.
 */
#include "disk/volume_builder.h"

#include "disk/fat_widths.h"
#include "platform/log_format.h"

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

int VolumeBuilder::CopyError() const
{
    // An error from the copying itself takes precedence over a read failure during a walk.
    if (copyError_ != 0)
        return copyError_;
    return volume_->Image().SourceFailure().empty() ? 0 : kCopyErrorRead;
}

bool VolumeBuilder::ForEachRun(uint32_t maxSectors, const SectorImage::RunVisitor& visit) const
{
    const SectorImage& image = volume_->Image();
    // A false walk may just mean that visit stopped it. Only a changed failure text is logged as a
    // copy error, so an older one is not reported again.
    const std::string before = image.SourceFailure();
    if (image.ForEachRun(maxSectors, visit))
        return true;
    if (log_ && image.SourceFailure() != before)
        log_(StrPrintf("   ### Err: Copy error %d: %s\r\n", kCopyErrorRead, image.SourceFailure().c_str()));
    return false;
}

const SectorImage& VolumeBuilder::Finish()
{
    volume_->WriteFats();
    return volume_->Image();
}

} // namespace velmira
