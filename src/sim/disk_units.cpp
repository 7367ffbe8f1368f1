/*
 * Turns the layout fields of an information page into a list of adjoining units, and the first of
 * these into the range a host addresses. Sizes from the page are clamped, so no unit reaches past
 * logicalSectors. FrontView needs a non-empty list, which UnitsOfPage always returns.
 */
#include "sim/disk_units.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace velmira::sim {

namespace {

bool Mark(const uint8_t* at) { return std::memcmp(at, "USBC", 4) == 0; }

} // namespace

std::vector<DiskUnit> UnitsOfPage(const std::array<uint8_t, 2048>& page, uint32_t logicalSectors)
{
    // A page without the layout's mark or size describes no units.
    if (!Mark(&page[1024]) || Get32(&page[355]) == 0)
        return {DiskUnit{0, logicalSectors, false, logicalSectors}};
    const uint32_t end = std::min(Get32(&page[355]), logicalSectors);
    std::vector<DiskUnit> units;
    if (Mark(&page[318])) {
        const uint32_t split = std::min(Get32(&page[322]), end);
        // A split at 0 adds no front unit; the rest is then the only one.
        if (split != 0)
            units.push_back({0, split, page[516] == 5, split});
        units.push_back({split, end - split, false, end - split});
    } else {
        units.push_back({0, end, false, end});
    }
    if (Mark(&page[300])) {
        const uint32_t field = Get32(&page[304]);
        // The top bit picks the last unit: 0x80000100 gives it 256 public sectors.
        DiskUnit& holder = (field & 0x80000000u) != 0 ? units.back() : units.front();
        holder.publicSectors = std::min(field & 0x7FFFFFFFu, holder.sectors);
    }
    return units;
}

HostView FrontView(const std::vector<DiskUnit>& units, uint8_t selectedArea)
{
    const DiskUnit& u = units.front();
    HostView v{u.first, u.publicSectors, u.cdrom ? 2048u : 512u, u.cdrom};
    if (selectedArea == 1 && u.HasSecureArea()) {
        v.first = u.first + u.publicSectors;
        v.sectors = u.sectors - u.publicSectors;
    }
    return v;
}

} // namespace velmira::sim
