/*
 * Turns the disks a scan found into the lettered list to offer: it filters them, lets the letter
 * map take in their DEVPATH keys, and drops those left without a letter.
 */
#include "device/linux/disk_listing.h"

#include <algorithm>

namespace velmira::linuxdev {

std::vector<RemovableDisk> OfferedDisks(std::vector<FoundDisk> found,
                                        const std::function<bool(const std::string& name)>& isSystemDisk,
                                        DriveLetters& letters, bool dropMissing)
{
    std::erase_if(found, [&](const FoundDisk& f) {
        // The key loop below dereferences the DEVPATH lookup unchecked, so entries lacking it must
        // go here.
        return !IsUsbDisk(f.properties) || !f.properties.contains("DEVPATH") || (isSystemDisk && isSystemDisk(f.name));
    });
    // New disks get letters in key order, so this sort decides who takes the lowest.
    std::sort(found.begin(), found.end(), [](const FoundDisk& a, const FoundDisk& b) { return KernelNameBefore(a.name, b.name); });
    std::vector<std::string> keys;
    for (const FoundDisk& f : found)
        keys.push_back(f.properties.find("DEVPATH")->second);
    letters.Present(keys, dropMissing);
    std::vector<RemovableDisk> disks;
    for (std::size_t i = 0; i < found.size(); ++i) {
        RemovableDisk disk = std::move(found[i].disk);
        // Index i pairs both lists, so neither may be reordered after the keys are built.
        disk.letter = letters.LetterOf(keys[i]);
        if (disk.letter != ' ')
            disks.push_back(std::move(disk));
    }
    std::sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
    return disks;
}

} // namespace velmira::linuxdev
