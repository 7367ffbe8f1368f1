// The standard SCSI commands of a simulated disk: a direct-access, removable unit
// with 512-byte sectors on its logical disk (logical_disk.cpp): the plain area, or the
// flash pages of the on-flash structures. Without a medium READ CAPACITY, READ(10) and
// WRITE(10) answer "medium not present". Device time counts one flash page read or
// program per page's worth of sectors moved on the plain area, and the flash work done
// on the structures' disk.

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

namespace {

void PutPadded(uint8_t* p, std::size_t width, const std::string& text)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

} // namespace

uint32_t SimDisk::PagesTouched(uint32_t sectors) const
{
    const uint32_t spp = geometry_ ? geometry_->SectorsPerPage() : 4;
    return (sectors + spp - 1) / spp;
}

bool SimDisk::TestUnitReady(ScsiCommand& c)
{
    if (c.direction != DataDirection::None)
        return Fail(c, 0x05, 0x24);
    return Good(c);
}

bool SimDisk::RequestSense(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || c.length == 0 || c.length > 252)
        return Fail(c, 0x05, 0x24);
    uint8_t data[18] = {0x70, 0, sense_.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, sense_.asc, sense_.ascq};
    std::memset(c.data, 0, c.length);
    std::memcpy(c.data, data, std::min<uint32_t>(c.length, sizeof data));
    sense_ = {};
    return true;
}

bool SimDisk::Inquiry(ScsiCommand& c)
{
    if (c.direction != DataDirection::In || c.length == 0 || c.length > c.cdb[4] || c.cdb[1] != 0)
        return Fail(c, 0x05, 0x24);
    uint8_t data[56] = {};
    data[0] = View().cdrom ? 0x05 : 0x00;  // CD-ROM unit or direct-access block device
    data[1] = 0x80;  // removable medium
    data[2] = 0x02;
    data[3] = 0x02;
    data[4] = sizeof data - 5;
    PutPadded(data + 8, 8, model_.vendor);
    PutPadded(data + 16, 16, model_.product);
    PutPadded(data + 32, 4, model_.revision);
    PutPadded(data + 36, 20, model_.productTag);
    std::memset(c.data, 0, c.length);
    std::memcpy(c.data, data, std::min<uint32_t>(c.length, sizeof data));
    return Good(c);
}

bool SimDisk::ReadCapacity(ScsiCommand& c)
{
    if (!DataInMatches(c, 8))
        return Fail(c, 0x05, 0x24);
    const HostView v = View();
    const uint32_t blocks = v.sectors / (v.blockBytes / 512);
    if (NoMedium() || blocks == 0)
        return Fail(c, 0x02, 0x3A);  // not ready, medium not present
    PutBe32(c.data, blocks - 1);
    PutBe32(c.data + 4, v.blockBytes);
    return Good(c);
}

HostView SimDisk::View() const
{
    if (layoutMode_)
        return HostView{0, logicalSectors_, 512, false};
    return FrontView(UnitsOfPage(state_.infoPage, logicalSectors_), selectedArea_);
}

bool SimDisk::ViewSectors(const ScsiCommand& c, uint32_t& first, uint32_t& count, uint32_t& bytes) const
{
    const HostView v = View();
    const uint32_t perBlock = v.blockBytes / 512;
    const uint64_t lba = uint64_t{GetBe32(&c.cdb[2])} * perBlock;
    count = (static_cast<uint32_t>(c.cdb[7]) << 8 | c.cdb[8]) * perBlock;
    bytes = count * 512;
    first = static_cast<uint32_t>(v.first + lba);
    return lba + count <= v.sectors;
}

bool SimDisk::Read10(ScsiCommand& c)
{
    uint32_t lba = 0, count = 0, bytes = 0;
    const bool inView = ViewSectors(c, lba, count, bytes);
    if (count == 0)
        return c.length == 0 ? Good(c) : Fail(c, 0x05, 0x24);
    if (!DataInMatches(c, bytes))
        return Fail(c, 0x05, 0x24);
    if (NoMedium())
        return Fail(c, 0x02, 0x3A);
    if (!inView)
        return Fail(c, 0x05, 0x21);  // logical block address out of range
    if (map_) {
        ReadMapped(lba, count, c.data);
    } else {
        logical_.Read(lba, count, c.data);
        cost_.reads += PagesTouched(count);
    }
    lastLogicalRead_ = static_cast<int64_t>(lba) + count - 1;
    return Good(c);
}

bool SimDisk::Write10(ScsiCommand& c)
{
    uint32_t lba = 0, count = 0, bytes = 0;
    const bool inView = ViewSectors(c, lba, count, bytes);
    if (count == 0)
        return c.length == 0 ? Good(c) : Fail(c, 0x05, 0x24);
    if (c.direction != DataDirection::Out || c.length != bytes || c.data == nullptr)
        return Fail(c, 0x05, 0x24);
    if (NoMedium())
        return Fail(c, 0x02, 0x3A);
    if (!inView)
        return Fail(c, 0x05, 0x21);
    if (map_)
        return WriteMapped(lba, count, c.data) ? Good(c) : Fail(c, 0x03, 0x0C);  // medium error, write error
    logical_.Write(lba, count, c.data);
    cost_.programs += PagesTouched(count);
    return Good(c);
}

} // namespace velmira::sim
