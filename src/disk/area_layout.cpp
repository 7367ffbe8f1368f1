/*
 * Derives the area sizes by subtraction, then repairs a first area smaller than one cylinder by
 * taking 2016 sectors from its neighbour, so the sum of the two stays unchanged.
 */
#include "disk/area_layout.h"

namespace velmira {

PartitionLayout PlanPartitionLayout(uint32_t capacity, uint32_t firstUnit, uint32_t secure, uint32_t reserved)
{
    PartitionLayout l;
    l.usable = capacity - reserved;
    l.firstUnitRequested = firstUnit != 0;
    if (firstUnit >= l.usable) {
        l.firstUnit = l.usable;
    } else if (firstUnit == 0) {
        l.firstUnit = l.usable;
        l.secureSectors = secure;
        l.publicSectors = l.usable - secure;
    } else {
        l.firstUnit = firstUnit;
        l.rest = l.usable - firstUnit;
        l.secureSectors = secure < l.rest ? secure : l.rest;
        l.publicSectors = l.rest - l.secureSectors;
    }
    // An empty public area is left alone. With 100000 usable sectors, no first unit and 99000
    // secure ones, public 1000 grows to 3016 and secure shrinks to 96984. One step is enough,
    // since even 1 + 2016 passes the minimum.
    if (l.publicSectors > 0 && l.publicSectors < kLayoutCylinder) {
        if (l.secureSectors < kLayoutCylinder) {
            l.noRoom = true;
            return l;
        }
        l.publicSectors += kLayoutCylinder;
        l.secureSectors -= kLayoutCylinder;
        l.adjusted = true;
    }
    return l;
}

TwoDiskLayout PlanTwoDiskLayout(uint32_t capacity, uint32_t disk2)
{
    TwoDiskLayout l;
    l.disk2 = disk2;
    l.disk1 = capacity - disk2;
    while (l.disk1 != 0 && l.disk1 < kLayoutCylinder) {
        if (l.disk2 < kLayoutCylinder) {
            l.noRoom = true;
            return l;
        }
        l.disk1 += kLayoutCylinder;
        l.disk2 -= kLayoutCylinder;
        ++l.adjustments;
    }
    return l;
}

} // namespace velmira
