// The controller's vendor commands (byte 0 = FF, and FE 00).
//
// Values the station leaves open, as this controller answers them:
// - FF 02 status block (16 bytes): byte 0 firmware byte, byte 1 number of chip
//   enables, byte 2 the mode byte, byte 3 1 while Force-CE is on, the rest 0.
// - FF 03 68 flash ID table: entry byte 0 is the chip enable's number; absent chip
//   enables read FF in all six bytes; bytes 50..511 are 0.
// - FF 14 code: 0 lights "busy", bit 6 "pass", bit 7 "fail"; FF 08 FF x lights
//   "pass" for x = 1 and "fail" otherwise. The last of the two commands wins.
// - The mode byte starts at 0.

#include <cstring>

#include "sim/routine_tags.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

namespace {
bool NoData(const ScsiCommand& c) { return c.direction == DataDirection::None && c.length == 0; }
} // namespace

bool SimDisk::Vendor(ScsiCommand& c)
{
    if (c.cdb[0] == 0xFE)
        return c.cdb[1] == 0x00 ? WriteMode(c) : Fail(c, 0x05, 0x20);
    switch (c.cdb[1]) {
    case 0x01: return ReadMode(c);
    case 0x02: return StatusBlock(c);
    case 0x03:
        if (c.cdb[2] == 0x68)
            return FlashIdTable(c);
        return Fail(c, 0x05, 0x24);
    case 0x04: return WriteMode(c);
    case 0x08: return SetResultIndicator(c);
    case 0x14: return ReportSlotStatus(c);
    case 0x1D: return Reset(c);
    case 0x40: return RunRoutine(c);
    default: return Fail(c, 0x05, 0x20);
    }
}

bool SimDisk::StatusBlock(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || c.length == 0 || c.length > 16)
        return Fail(c, 0x05, 0x24);
    uint8_t status[16] = {};
    status[0] = model_.firmwareByte;
    status[1] = static_cast<uint8_t>(model_.ceCount);
    status[2] = modeByte_;
    status[3] = forceCE_ ? 1 : 0;
    std::memcpy(c.data, status, c.length);
    return Good(c);
}

bool SimDisk::FlashIdTable(ScsiCommand& c)
{
    if (!DataInMatches(c, 512))
        return Fail(c, 0x05, 0x24);
    uint8_t* t = c.data;
    std::memset(t, 0, 512);
    for (int ce = 0; ce < kMaxChipEnables; ++ce) {
        uint8_t* entry = t + 6 * ce;
        if (ce < model_.ceCount) {
            entry[0] = static_cast<uint8_t>(ce);
            std::memcpy(entry + 1, model_.chipId.data(), 5);
        } else {
            std::memset(entry, 0xFF, 6);
        }
    }
    t[48] = model_.idTableSignature[0];
    t[49] = model_.idTableSignature[1];
    return Good(c);
}

bool SimDisk::ReadMode(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || (c.length != 1 && c.length != 2))
        return Fail(c, 0x05, 0x24);
    c.data[0] = modeByte_;
    if (c.length == 2)
        c.data[1] = 0;
    return Good(c);
}

bool SimDisk::WriteMode(ScsiCommand& c)
{
    if (!NoData(c))
        return Fail(c, 0x05, 0x24);
    modeByte_ = c.cdb[2];
    return Good(c);
}

bool SimDisk::SetResultIndicator(ScsiCommand& c)
{
    if (!NoData(c) || c.cdb[2] != 0xFF)
        return Fail(c, 0x05, 0x24);
    resultIndicator_ = c.cdb[3];
    led_ = c.cdb[3] == 1 ? LedState::Pass : LedState::Fail;
    return Good(c);
}

bool SimDisk::ReportSlotStatus(ScsiCommand& c)
{
    if (!NoData(c))
        return Fail(c, 0x05, 0x24);
    slotStatus_ = c.cdb[2];
    if (c.cdb[2] & 0x80)
        led_ = LedState::Fail;
    else if (c.cdb[2] & 0x40)
        led_ = LedState::Pass;
    else if (c.cdb[2] == 0)
        led_ = LedState::Busy;
    return Good(c);
}

bool SimDisk::Reset(ScsiCommand& c)
{
    if (!NoData(c))
        return Fail(c, 0x05, 0x24);
    resetRequested_ = true;
    forceCE_ = false;
    return Good(c);
}

bool SimDisk::RunRoutine(ScsiCommand& c)
{
    if (c.direction != DataDirection::Out || c.data == nullptr)
        return Fail(c, 0x05, 0x24);
    switch (IdentifyRoutine(c.data, c.length)) {
    case RoutineKind::ForceCE: {
        // One page of 1 to 8 KB (2 to 16 sectors); byte 2 says on (0x80) or off (0).
        const bool pageLength = c.length >= 1024 && c.length <= 8192 && c.length % 1024 == 0;
        if (!pageLength || (c.cdb[2] != 0x80 && c.cdb[2] != 0x00))
            return Fail(c, 0x05, 0x24);
        forceCE_ = c.cdb[2] == 0x80;
        return Good(c);
    }
    default:
        return Fail(c, 0x05, 0x24);
    }
}

} // namespace velmira::sim
