// The controller's serial-port, layout, area and password commands. The simulator
// checks their form and keeps what they carry (ControllerState) for the disk-layout
// code and `sim inspect`; what the controller makes of them is the disk layout's.

#include <cstring>

#include "platform/byte_order.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

bool SimDisk::SetBaudRate(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    state_.baudCode = c.cdb[2];
    return Good(c);
}

// "S", "C", 0xA0, kind, length, the bytes, and an XOR of everything before it.
bool SimDisk::ParameterPacket(ScsiCommand& c)
{
    if (!DataOutMatches(c, 512))
        return Invalid(c);
    const uint8_t* p = c.data;
    const uint32_t length = p[4];
    if (p[0] != 'S' || p[1] != 'C' || p[2] != 0xA0 || 5 + length >= 512)
        return Invalid(c);
    uint8_t check = 0;
    for (uint32_t i = 0; i < 5 + length; ++i)
        check ^= p[i];
    if (check != p[5 + length])
        return Fail(c, 0x05, 0x26);  // invalid field in parameter list
    state_.packets[p[3]].assign(p + 5, p + 5 + length);
    return Good(c);
}

bool SimDisk::LayoutCommand(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    (c.cdb[1] == 0x0C ? state_.layoutSectors : state_.layoutSecond) = Get32(&c.cdb[2]);
    // Until the restart the host writes the units at their place in the whole area.
    layoutMode_ = true;
    return Good(c);
}

bool SimDisk::SelectArea(ScsiCommand& c)
{
    if (c.cdb[3] > 1 || c.cdb[2] > 1)
        return Invalid(c);
    ControllerState::Area area{c.cdb[2], c.cdb[3], c.cdb[4], {}};
    if (c.direction == DataDirection::Out && c.length == 32 && c.data != nullptr)
        area.key.assign(c.data, c.data + 32);
    else if (!NoData(c))
        return Invalid(c);
    state_.areaSelections.push_back(std::move(area));
    selectedArea_ = c.cdb[3];
    return Good(c);
}

bool SimDisk::PasswordBlock(ScsiCommand& c)
{
    if (c.cdb[2] != 0xFF || !DataOutMatches(c, 512))
        return Invalid(c);
    const uint16_t address = static_cast<uint16_t>(c.cdb[3] << 8 | c.cdb[4]);
    state_.passwordBlocks[address].assign(c.data, c.data + 512);
    return Good(c);
}

bool SimDisk::HintBlock(ScsiCommand& c)
{
    if (c.cdb[8] != 1 || !DataOutMatches(c, 512))
        return Invalid(c);
    state_.hintBlock.assign(c.data, c.data + 512);
    return Good(c);
}

} // namespace velmira::sim
