// The controller's device-level vendor commands (byte 0 = FF, and FE 00) and the
// dispatch of the whole vendor set.
//
// Values the station leaves open, as this controller answers them:
// - FF 02 status block (16 bytes): byte 0 firmware byte, byte 1 number of chip
//   enables, byte 2 the mode byte, byte 3 1 while Force-CE is on, the rest 0.
// - FF 03 68 flash ID table: entry byte 0 is the chip enable's number; absent chip
//   enables read FF in all six bytes; bytes 50..511 are 0.
// - FF 03 7A extended information: entry i (8 bytes) of a present chip enable holds
//   the five ID bytes, 0, the model's extended code and at byte 7 bit 3 the ABL mark
//   (entry 0 only); absent chip enables read FF.
// - FF 14 code: 0 lights "busy", bit 6 "pass", bit 7 "fail"; FF 08 FF x lights
//   "pass" for x = 1 and "fail" otherwise. The last of the two commands wins.
// - The mode byte starts at 0; FF 01 reads it whatever byte 2 holds; FE 00 b and
//   FF 04 b write it.
// - Controller RAM is 64 KB, zero at power-up and after a reset; FF 11 / FF 12 move
//   512 bytes and must lie inside it, with byte 2 = 1 exactly for addresses >= 0x1000.
// - The information page (FF 1B / FF 1C, 2048 bytes) lives in the controller's
//   reserved area, not in the user blocks; it reads FF until first written.

#include <cstring>

#include "sim/sim_disk.h"

namespace velmira::sim {

bool SimDisk::Vendor(ScsiCommand& c)
{
    if (c.cdb[0] == 0xFE)
        return c.cdb[1] == 0x00 ? WriteMode(c) : Fail(c, 0x05, 0x20);
    switch (c.cdb[1]) {
    case 0x01: return ReadMode(c);
    case 0x02: return StatusBlock(c);
    case 0x03: return FlashFamily(c);
    case 0x04: return WriteMode(c);
    case 0x08: return SetResultIndicator(c);
    case 0x09: return WriteSectors(c);
    case 0x0A: return ReadSectors(c);
    case 0x0C:
    case 0x0E: return LayoutCommand(c);
    case 0x11:
    case 0x12: return RamTransfer(c);
    case 0x14: return ReportSlotStatus(c);
    case 0x1A:
    case 0x25: return HintBlock(c);
    case 0x1B:
    case 0x1C: return InfoPage(c);
    case 0x1D: return Reset(c);
    case 0x1F: return SetFlashInterface(c);
    case 0x31: return PasswordBlock(c);
    case 0x33: return SelectArea(c);
    case 0x40: return RunRoutine(c);
    case 0xA0: return ParameterPacket(c);
    case 0xAF: return SetBaudRate(c);
    default: return Fail(c, 0x05, 0x20);
    }
}

bool SimDisk::StatusBlock(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || c.length == 0 || c.length > 16)
        return Invalid(c);
    uint8_t status[16] = {};
    status[0] = model_.firmwareByte;
    status[1] = static_cast<uint8_t>(model_.ceCount);
    status[2] = state_.modeByte;
    status[3] = forceCE_ ? 1 : 0;
    std::memcpy(c.data, status, c.length);
    return Good(c);
}

bool SimDisk::FlashIdTable(ScsiCommand& c)
{
    if (!DataInMatches(c, 512))
        return Invalid(c);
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

bool SimDisk::FlashExtInfo(ScsiCommand& c)
{
    if (!DataInMatches(c, 512))
        return Invalid(c);
    uint8_t* t = c.data;
    std::memset(t, 0xFF, 512);
    for (int ce = 0; ce < model_.ceCount && ce < kMaxChipEnables; ++ce) {
        uint8_t* entry = t + 8 * ce;
        std::memcpy(entry, model_.chipId.data(), 5);
        entry[5] = 0;
        entry[6] = model_.extCode;
        entry[7] = (ce == 0 && model_.abl) ? 0x08 : 0x00;
    }
    return Good(c);
}

bool SimDisk::ReadMode(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || (c.length != 1 && c.length != 2))
        return Invalid(c);
    c.data[0] = state_.modeByte;
    if (c.length == 2)
        c.data[1] = 0;
    return Good(c);
}

bool SimDisk::WriteMode(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    state_.modeByte = c.cdb[2];
    return Good(c);
}

bool SimDisk::SetResultIndicator(ScsiCommand& c)
{
    if (!NoData(c) || c.cdb[2] != 0xFF)
        return Invalid(c);
    state_.resultIndicator = c.cdb[3];
    state_.led = c.cdb[3] == 1 ? LedState::Pass : LedState::Fail;
    return Good(c);
}

bool SimDisk::ReportSlotStatus(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    state_.slotStatus = c.cdb[2];
    if (c.cdb[2] & 0x80)
        state_.led = LedState::Fail;
    else if (c.cdb[2] & 0x40)
        state_.led = LedState::Pass;
    else if (c.cdb[2] == 0)
        state_.led = LedState::Busy;
    return Good(c);
}

bool SimDisk::Reset(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    busRequest_ = BusRequest::Reset;
    forceCE_ = false;
    layoutMode_ = false;  // power-up shows the units of the card information page
    selectedArea_ = 0;
    std::fill(ram_.begin(), ram_.end(), 0);
    LeavePlainAreaOnReset();
    PowerUp();
    return Good(c);
}

bool SimDisk::RamTransfer(ScsiCommand& c)
{
    const uint32_t address = c.cdb[3] | c.cdb[4] << 8 | static_cast<uint32_t>(c.cdb[6]) << 24;
    if (c.cdb[5] != 0 || c.cdb[2] != (address >= 0x1000 ? 1 : 0) || address + 512 > ram_.size())
        return Invalid(c);
    if (c.cdb[1] == 0x11) {
        if (!DataInMatches(c, 512))
            return Invalid(c);
        std::memcpy(c.data, ram_.data() + address, 512);
    } else {
        if (!DataOutMatches(c, 512))
            return Invalid(c);
        std::memcpy(ram_.data() + address, c.data, 512);
    }
    return Good(c);
}

bool SimDisk::InfoPage(ScsiCommand& c)
{
    if (c.cdb[1] == 0x1B) {
        if (!DataInMatches(c, 2048))
            return Invalid(c);
        std::memcpy(c.data, state_.infoPage.data(), 2048);
        cost_.reads += 1;
    } else {
        if (!DataOutMatches(c, 2048))
            return Invalid(c);
        std::memcpy(state_.infoPage.data(), c.data, 2048);
        state_.infoPageWritten = true;
        cost_.erases += 1;
        cost_.programs += 1;
    }
    return Good(c);
}

} // namespace velmira::sim
