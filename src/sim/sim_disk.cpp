#include "sim/sim_disk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/clock.h"

namespace velmira::sim {

const char* LedStateName(LedState state)
{
    switch (state) {
    case LedState::Off: return "off";
    case LedState::Busy: return "busy";
    case LedState::Pass: return "pass";
    case LedState::Fail: return "fail";
    }
    return "?";
}

uint32_t CommandKind(const Cdb& cdb)
{
    uint32_t kind = static_cast<uint32_t>(cdb[0]) << 16;
    if (cdb[0] == 0xFF || cdb[0] == 0xFE) {
        kind |= static_cast<uint32_t>(cdb[1]) << 8;
        if (cdb[0] == 0xFF && cdb[1] == 0x03)
            kind |= cdb[2];
    }
    return kind;
}

SimDisk::SimDisk(SimDiskModel model)
    : model_(std::move(model)), logical_(0x00), logicalSectors_(PlainLogicalSectors(model_))
{
}

bool SimDisk::Execute(ScsiCommand& command)
{
    std::lock_guard lock(mutex_);
    command.scsiStatus = 0;
    command.senseLength = 0;
    command.sense.fill(0);
    bool ok;
    auto scripted = failNext_.find(CommandKind(command.cdb));
    if (scripted != failNext_.end()) {
        if (--scripted->second <= 0)
            failNext_.erase(scripted);
        ok = Fail(command, 0x04, 0x44);  // hardware error, internal target failure
    } else {
        ok = Dispatch(command);
    }
    Record(command, ok);
    return ok;
}

bool SimDisk::Dispatch(ScsiCommand& c)
{
    switch (c.cdb[0]) {
    case 0x00: return TestUnitReady(c);
    case 0x03: return RequestSense(c);
    case 0x12: return Inquiry(c);
    case 0x25: return ReadCapacity(c);
    case 0x28: return Read10(c);
    case 0x2A: return Write10(c);
    case 0xFE:
    case 0xFF: return Vendor(c);
    default: return Fail(c, 0x05, 0x20);  // illegal request, invalid command operation code
    }
}

bool SimDisk::Fail(ScsiCommand& c, uint8_t key, uint8_t asc, uint8_t ascq)
{
    sense_ = {key, asc, ascq};
    c.scsiStatus = 0x02;  // check condition
    c.sense.fill(0);
    c.sense[0] = 0x70;
    c.sense[2] = key;
    c.sense[7] = 10;
    c.sense[12] = asc;
    c.sense[13] = ascq;
    c.senseLength = 18;
    return false;
}

bool SimDisk::Good(ScsiCommand&)
{
    sense_ = {};
    return true;
}

bool SimDisk::DataInMatches(const ScsiCommand& c, uint32_t length) const
{
    return c.direction == DataDirection::In && c.length == length && c.data != nullptr;
}

void SimDisk::Record(const ScsiCommand& c, bool ok)
{
    CommandRecord r;
    r.sequence = commandCount_++;
    r.cdb = c.cdb;
    r.direction = c.direction;
    r.length = c.length;
    r.ok = ok;
    r.stationMs = StationClock().TickCount();
    if ((c.cdb[0] == 0xFF || c.cdb[0] == 0xFE) && c.direction == DataDirection::Out && c.data != nullptr)
        r.dataOut.assign(c.data, c.data + std::min<uint32_t>(c.length, 4096));
    records_.push_back(std::move(r));
    while (records_.size() > recordLimit_)
        records_.pop_front();
}

bool SimDisk::TakeResetRequest()
{
    std::lock_guard lock(mutex_);
    return std::exchange(resetRequested_, false);
}

void SimDisk::FailNext(uint32_t kind, int count)
{
    std::lock_guard lock(mutex_);
    if (count <= 0)
        failNext_.erase(kind);
    else
        failNext_[kind] = count;
}

uint8_t SimDisk::FirmwareByte() const
{
    std::lock_guard lock(mutex_);
    return model_.firmwareByte;
}

void SimDisk::SetFirmwareByte(uint8_t value)
{
    std::lock_guard lock(mutex_);
    model_.firmwareByte = value;
}

LedState SimDisk::Led() const
{
    std::lock_guard lock(mutex_);
    return led_;
}

int SimDisk::SlotStatus() const
{
    std::lock_guard lock(mutex_);
    return slotStatus_;
}

int SimDisk::ResultIndicator() const
{
    std::lock_guard lock(mutex_);
    return resultIndicator_;
}

uint8_t SimDisk::ModeByte() const
{
    std::lock_guard lock(mutex_);
    return modeByte_;
}

bool SimDisk::ForceCE() const
{
    std::lock_guard lock(mutex_);
    return forceCE_;
}

uint32_t SimDisk::LogicalSectors() const
{
    std::lock_guard lock(mutex_);
    return logicalSectors_;
}

void SimDisk::SetLogicalSectors(uint32_t sectors)
{
    std::lock_guard lock(mutex_);
    logicalSectors_ = sectors;
}

std::vector<CommandRecord> SimDisk::Commands() const
{
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

uint64_t SimDisk::CommandCount() const
{
    std::lock_guard lock(mutex_);
    return commandCount_;
}

void SimDisk::ClearCommands()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

void SimDisk::SetRecordLimit(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    recordLimit_ = limit;
    while (records_.size() > recordLimit_)
        records_.pop_front();
}

} // namespace velmira::sim
