/*
 * Divides a disk into its units by unsigned 32-bit arithmetic on sector counts, without touching
 * the disk; CdromUnitSectors yields the size that PlanUnits takes as cdSectors.
 */
#include "app/unit_plan.h"

namespace velmira {

uint32_t CdromUnitSectors(std::optional<uint64_t> imageBytes, uint32_t forcedSectors)
{
    if (forcedSectors != 0)
        return forcedSectors;
    if (!imageBytes)
        return 0;
    // Rounds up to whole CD sectors of four 512-byte sectors each: 2049 bytes make 2 CD sectors,
    // so 8.
    return static_cast<uint32_t>((*imageBytes + 2047) / 2048 * 4);
}

UnitPlan PlanUnits(const ProductionSettings& settings, uint32_t capacity, uint32_t cdSectors,
                   const std::string& isoPath)
{
    UnitPlan plan;
    plan.capacity = capacity;
    plan.cdSectors = cdSectors;
    const uint32_t available = plan.AvailableSectors();
    uint32_t second = static_cast<uint32_t>(settings.Partition2Size) * 2048u;
    // A second size that is set wins over the first. With only the first set, the second area gets
    // the rest: 100000 available and a size of 10 leave 100000 - 20480 = 79520.
    if (second == 0 && settings.Partition1Size != 0)
        second = available - static_cast<uint32_t>(settings.Partition1Size) * 2048u;
    if (second > available)  // also a first area larger than the disk, whose subtraction wrapped
        second = available;
    plan.secondSectors = second;
    // A forced CD-ROM size counts only while CD-ROM is on.
    plan.twoDisks = settings.TwoDisks != 0 && (settings.CdromEnabled == 0 || settings.CDROM_ForceSize == 0);
    plan.secureArea = settings.SecureEnabled != 0;
    plan.publicFolder = settings.EnablePostCopy ? settings.PostCopyPath.str() : std::string();
    plan.secondFolder = settings.EnablePostCopy2 ? settings.PostCopyPath2.str() : std::string();
    plan.isoPath = cdSectors != 0 ? isoPath : std::string();
    plan.securePassword = settings.SecurePassword.str();
    plan.securePasswordHint = settings.SecurePasswordHint.str();
    return plan;
}

} // namespace velmira
