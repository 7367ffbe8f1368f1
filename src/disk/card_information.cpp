/*
 * Patches a layout into a page the caller has already read, touching single offsets so that the
 * other bytes survive. PutCommon writes what both layouts share, and each Put function adds its
 * own unit sizes and flags. PartitionAreaFlags runs beforehand, because its result enters the page
 * through the facts.
 */
#include "disk/card_information.h"

#include <cstring>

#include "platform/byte_order.h"

namespace velmira {

namespace {

void PutMark(uint8_t* at, bool on)
{
    if (on)
        std::memcpy(at, "USBC", 4);
    else
        std::memset(at, 0, 4);
}

// The fields both layouts write; the caller fills in what differs.
void PutCommon(std::span<uint8_t, 2048> page, bool serialNumber)
{
    page[316] = serialNumber ? 0x55 : 0;
    page[327] = 1;
    page[517] = 0x80;
    PutMark(&page[1024], true);
}

} // namespace

AreaFlags PartitionAreaFlags(const PartitionLayout& l, bool passwordGiven, bool plainDisk, bool readOnly)
{
    AreaFlags flags;
    // Password and no public area together give 0x11.
    const uint8_t f = static_cast<uint8_t>((passwordGiven ? 1 : 0) |
                                           (l.secureSectors != 0 && l.publicSectors == 0 ? 0x10 : 0));
    if (l.secureSectors != 0 && !l.firstUnitRequested)
        flags.unit0 = f;
    else if (l.secureSectors != 0)
        flags.unit1 = f;
    // Comes last so that a plain disk's read-only flag replaces whatever was chosen above.
    if (plainDisk)
        flags.unit0 = readOnly ? 2 : 0;
    return flags;
}

uint32_t SecurePublicField(const PartitionLayout& l)
{
    if (l.secureSectors == 0)
        return 0;
    // 4096 public sectors behind a first unit give 0x80001000.
    return l.publicSectors + (l.firstUnitRequested ? 0x80000000u : 0);
}

void PutPartitionFields(std::span<uint8_t, 2048> page, const PartitionPageFacts& f)
{
    const PartitionLayout& l = f.layout;
    PutCommon(page, f.serialNumber);
    PutMark(&page[300], l.secureSectors != 0);
    Put32(&page[304], SecurePublicField(l));
    PutMark(&page[318], l.rest != 0);
    Put32(&page[322], l.rest != 0 ? l.firstUnit : 0);
    // Multiplying by 17 repeats a count of 0 to 15 in both hex digits: 9 gives 0x99, the constant
    // PutTwoDiskFields writes.
    page[336] = static_cast<uint8_t>(f.maxRetryCount * 17);
    Put32(&page[355], l.usable);
    page[408] = f.isoWritten ? 200 : 0;
    page[516] = f.isoWritten ? 5 : 0;
    page[1028] = f.flags.unit0;
    page[1029] = f.flags.unit1;
}

void PutTwoDiskFields(std::span<uint8_t, 2048> page, const TwoDiskPageFacts& f)
{
    PutCommon(page, f.serialNumber);
    PutMark(&page[300], false);
    Put32(&page[304], 0);
    PutMark(&page[318], true);
    Put32(&page[322], f.layout.disk1);
    page[336] = 0x99;
    Put32(&page[355], f.capacity);
    page[408] = 0;
    page[516] = 0;
    page[1028] = f.disk1ReadOnly ? 2 : 0;
    page[1029] = f.disk2ReadOnly ? 2 : 0;
}

} // namespace velmira
