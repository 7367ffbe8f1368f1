/*
 * Answers SCSI commands as one USB flash disk would and accounts for the device time each takes.
 * Execute clears the sense and cost, lets a planned or random fault take the command or hands it
 * to Dispatch, then turns the cost into microseconds, records the command and charges the station
 * clock. The accessors take mutex_ themselves, while private helpers such as Fail, Locate and
 * Record expect it to be held. A wish to leave the bus is only noted in busRequest_, for
 * TakeBusRequest to hand over.
 */
#include "sim/sim_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "sim/nand_geometry.h"
#include "sim/usb_identity.h"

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
    // The opcode fills bits 16 to 23 and the later bytes follow below it. FF 1D 05 gives 0xFF1D00
    // and FE 03 68 gives 0xFE0300, since byte 2 counts for FF 03 alone.
    uint32_t kind = static_cast<uint32_t>(cdb[0]) << 16;
    if (cdb[0] == 0xFF || cdb[0] == 0xFE) {
        kind |= static_cast<uint32_t>(cdb[1]) << 8;
        if (cdb[0] == 0xFF && cdb[1] == 0x03)
            kind |= cdb[2];
    }
    return kind;
}

// Members are initialised in the order the class declares them, so model_ must stay declared
// before geometry_ and logicalSectors_, which read it. A chip without a known geometry leaves
// nand_ empty.
SimDisk::SimDisk(SimDiskModel model)
    : model_(std::move(model)), geometry_(DecodeGeometry(model_.chipId, model_.newId, model_.ceCount)),
      logical_(0x00), logicalSectors_(PlainLogicalSectors(model_)), ram_(0x10000, 0)
{
    if (geometry_) {
        nand_.emplace(*geometry_, model_.errors, model_.faults, model_.seed);
        nand_->SetDisturbMask(DisturbMask(model_.disturb, geometry_->pagesPerBlock));
        PlaceSortingBoardTable(*nand_, model_.board);
    }
    state_.infoPage.fill(0xFF);
    PowerUp();
}

std::shared_ptr<SimDisk> SimDisk::Create(SimDiskModel model, std::string* error)
{
    if (!DecodeGeometry(model.chipId, model.newId, model.ceCount, error))
        return nullptr;
    return std::make_shared<SimDisk>(std::move(model));
}

bool SimDisk::InjectedFailure(const Cdb& cdb)
{
    const uint32_t kind = CommandKind(cdb);
    for (const auto& f : model_.faults.commandFailures) {
        // Entries skipped here do not advance faultCounter_, so commands of other kinds leave the
        // sequence of failures unchanged. A permille of 250 fails the draws 0 to 249 out of 1000,
        // about a quarter of them, and 1000 fails every one.
        if (f.kind != kind || f.permille == 0)
            continue;
        // A fixed sequence per disk: the n-th candidate command fails or not by the seed.
        uint64_t x = model_.seed * 0x9E3779B97F4A7C15ull + (++faultCounter_) * 0xD1B54A32D192ED03ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        if (x % 1000 < f.permille)
            return true;
    }
    return false;
}

bool SimDisk::Execute(ScsiCommand& command)
{
    uint32_t us;
    bool ok;
    {
        std::lock_guard lock(mutex_);
        command.scsiStatus = 0;
        command.senseLength = 0;
        command.sense.fill(0);
        cost_ = {};
        // Counted from 1, as Record raises commandCount_ only at the end: with vanishAtCommand 3,
        // the disk leaves when two commands are already recorded. Zero turns this off.
        const uint64_t number = commandCount_ + 1;
        if (model_.faults.vanishAtCommand != 0 && number == model_.faults.vanishAtCommand) {
            // The disk drops off the bus in the middle of this command.
            busRequest_ = BusRequest::Vanish;
            command.systemError = ENODEV;
            command.backendNote = "the simulated disk left the bus";
            ok = false;
        } else if (auto scripted = failNext_.find(CommandKind(command.cdb)); scripted != failNext_.end()) {
            if (--scripted->second <= 0)
                failNext_.erase(scripted);
            ok = Fail(command, 0x04, 0x44);  // hardware error, internal target failure
        } else if (InjectedFailure(command.cdb)) {
            // A scripted failure is taken first and so uses up no draw of the random sequence.
            ok = Fail(command, 0x04, 0x44);
        } else {
            ok = Dispatch(command);
        }
        if (command.direction == DataDirection::In)
            cost_.bytesIn += command.length;
        else if (command.direction == DataDirection::Out)
            cost_.bytesOut += command.length;
        us = DeviceTime(cost_);
        // The time is known only after the command has run, so a timed-out command may already
        // have changed the disk. It is still charged in full and recorded as failed.
        if (us > kScsiTimeoutMs * 1000u) {
            command.timedOut = true;
            command.backendNote = "the simulated disk did not answer within the time-out";
            ok = false;
        }
        deviceTimeUs_ += us;
        Record(command, ok, us);
    }
    // Charged after the lock is released, so other threads can use the disk meanwhile; us and ok
    // are locals for that reason.
    StationClock().ChargeDeviceTime(us);
    return ok;
}

uint32_t SimDisk::DeviceTime(const Cost& cost) const
{
    const TimeModel& t = model_.time;
    const bool mlc = geometry_ && geometry_->mlc;
    // A zero in the time model picks the default for the cell type. Two page reads and one program
    // on MLC flash cost 2 * 50 + 650 = 750 us on top of commandUs.
    const uint32_t readUs = t.pageReadUs ? t.pageReadUs : (mlc ? 50 : 25);
    const uint32_t programUs = t.pageProgramUs ? t.pageProgramUs : (mlc ? 650 : 200);
    const uint32_t eraseUs = t.blockEraseUs ? t.blockEraseUs : 2000;
    double us = t.commandUs;
    // A rate of 0 makes the transfer free. At 1024 KB/s, 65536 bytes take 65536 * 1e6 / 1048576 =
    // 62500 us.
    if (t.usbReadKBps)
        us += static_cast<double>(cost.bytesIn) * 1e6 / (t.usbReadKBps * 1024.0);
    if (t.usbWriteKBps)
        us += static_cast<double>(cost.bytesOut) * 1e6 / (t.usbWriteKBps * 1024.0);
    us += static_cast<double>(cost.reads) * readUs + static_cast<double>(cost.programs) * programUs +
          static_cast<double>(cost.erases) * eraseUs;
    us *= model_.faults.slowFactor > 0 ? model_.faults.slowFactor : 1.0;
    // Capped below 2^32, because converting a larger double to uint32_t is undefined.
    return us >= 4e9 ? 4000000000u : static_cast<uint32_t>(us);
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
    // Fixed-format sense data: byte 7 counts the bytes after it, so 8 + 10 gives the length of 18
    // set below. The same codes stay in sense_ until a later command replaces or clears them.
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

bool SimDisk::DataOutMatches(const ScsiCommand& c, uint32_t length) const
{
    return c.direction == DataDirection::Out && c.length == length && c.data != nullptr;
}

std::optional<SimDisk::FlashAddress> SimDisk::Locate(uint64_t sectorAddress) const
{
    if (!geometry_)
        return std::nullopt;
    // With 4 sectors a page and 64 pages a block, sector 1001 is page 250, so block 3, page 58,
    // sector 1. The range check is made in 64 bits, before the casts, so a huge address cannot
    // wrap into a valid block.
    const uint64_t spp = AddressedSectorsPerPage();
    const uint64_t page = sectorAddress / spp;
    const uint64_t block = page / geometry_->pagesPerBlock;
    if (block >= geometry_->TotalBlocks())
        return std::nullopt;
    return FlashAddress{static_cast<uint32_t>(block), static_cast<uint32_t>(page % geometry_->pagesPerBlock),
                        static_cast<uint32_t>(sectorAddress % spp)};
}

uint32_t SimDisk::AddressedSectorsPerPage() const
{
    return model_.newId ? geometry_->SectorsPerPage() / 2 : geometry_->SectorsPerPage();
}

void SimDisk::Record(const ScsiCommand& c, bool ok, uint32_t deviceUs)
{
    CommandRecord r;
    r.sequence = commandCount_++;
    r.cdb = c.cdb;
    r.direction = c.direction;
    r.length = c.length;
    r.ok = ok;
    r.stationMs = StationClock().TickCount();
    r.deviceUs = deviceUs;
    std::span<const uint8_t> data;
    // Only data sent with vendor commands is kept, and at most its first 4096 bytes; other
    // commands are logged without data.
    if ((c.cdb[0] == 0xFF || c.cdb[0] == 0xFE) && c.direction == DataDirection::Out && c.data != nullptr)
        data = {c.data, std::min<uint32_t>(c.length, 4096)};
    records_.Add(r, data);
}

SimDisk::BusRequest SimDisk::TakeBusRequest()
{
    std::lock_guard lock(mutex_);
    return std::exchange(busRequest_, BusRequest::None);
}

void SimDisk::FailNext(uint32_t kind, int count)
{
    std::lock_guard lock(mutex_);
    // A new count replaces what was left of the old one, and zero or less cancels the script.
    if (count <= 0)
        failNext_.erase(kind);
    else
        failNext_[kind] = count;
}

std::string SimDisk::UsbSerialNumber() const
{
    std::lock_guard lock(mutex_);
    return SerialOfInfoPage(state_.infoPageWritten, state_.infoPage, model_.seed);
}

SimDiskModel SimDisk::Model() const
{
    std::lock_guard lock(mutex_);
    return model_;
}

uint8_t SimDisk::FirmwareByte() const
{
    std::lock_guard lock(mutex_);
    return model_.firmwareByte;
}

void SimDisk::SetFirmwareByte(uint8_t value)
{
    std::lock_guard lock(mutex_);
    // Stored in the model itself, so Model() returns the changed byte too.
    model_.firmwareByte = value;
}

uint32_t SimDisk::ResetDelayMs() const
{
    std::lock_guard lock(mutex_);
    return model_.resetDelayMs;
}

LedState SimDisk::Led() const
{
    std::lock_guard lock(mutex_);
    return state_.led;
}

int SimDisk::SlotStatus() const
{
    std::lock_guard lock(mutex_);
    return state_.slotStatus;
}

int SimDisk::ResultIndicator() const
{
    std::lock_guard lock(mutex_);
    return state_.resultIndicator;
}

uint8_t SimDisk::ModeByte() const
{
    std::lock_guard lock(mutex_);
    return state_.modeByte;
}

bool SimDisk::ForceCE() const
{
    std::lock_guard lock(mutex_);
    return forceCE_;
}

ControllerState SimDisk::State() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::array<uint8_t, 0x10000> SimDisk::Ram() const
{
    std::lock_guard lock(mutex_);
    std::array<uint8_t, 0x10000> copy;
    std::memcpy(copy.data(), ram_.data(), copy.size());
    return copy;
}

uint32_t SimDisk::LogicalSectors() const
{
    std::lock_guard lock(mutex_);
    return logicalSectors_;
}

std::vector<DiskUnit> SimDisk::Units() const
{
    std::lock_guard lock(mutex_);
    return UnitsOfPage(state_.infoPage, logicalSectors_);
}

void SimDisk::SetLogicalSectors(uint32_t sectors)
{
    std::lock_guard lock(mutex_);
    logicalSectors_ = sectors;
}

void SimDisk::ReadLogical(uint64_t lba, uint32_t count, uint8_t* out) const
{
    std::lock_guard lock(mutex_);
    if (!map_) {
        logical_.Read(lba, count, out);
        return;
    }
    // Testing lba first keeps the unsigned subtraction from wrapping. With 1000 sectors, a read of
    // 8 at 996 takes 4 from the flash and zeroes the other 4, so out must hold count * 512 bytes
    // in either case.
    const uint64_t inside = lba >= map_->sectors ? 0 : std::min<uint64_t>(count, map_->sectors - lba);
    PeekMapped(lba, static_cast<uint32_t>(inside), out);
    std::memset(out + inside * 512, 0, (count - inside) * 512);
}

void SimDisk::ForEachLogicalChunk(const std::function<void(uint64_t, uint32_t, const uint8_t*)>& visit) const
{
    std::lock_guard lock(mutex_);
    if (!map_) {
        logical_.ForEachChunk([&](uint64_t first, const uint8_t* bytes) {
            visit(first, SparseSectors::kChunkSectors, bytes);
        });
        return;
    }
    // Every programmed page of the disk, page by page.
    const uint32_t spp = map_->sectorsPerPage;
    std::vector<uint8_t> page(spp * 512);
    // Each step starts on a page boundary, hence the read from sector 0. The last page may be
    // partial: 1002 sectors at 4 a page end with a piece of 2. The buffer is reused, so visit must
    // copy what it wants to keep, and it must not call the disk, whose lock is held.
    for (uint64_t lba = 0; lba < map_->sectors; lba += spp) {
        const LogicalMap::Place at = map_->Locate(lba);
        if (!nand_->PageProgrammed(at.block, at.page))
            continue;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(spp, map_->sectors - lba));
        nand_->Peek(at.block, at.page, 0, n, page.data(), nullptr);
        visit(lba, n, page.data());
    }
}

bool SimDisk::WithNand(const std::function<void(NandArray&)>& use)
{
    std::lock_guard lock(mutex_);
    if (!nand_)
        return false;
    // Runs under the disk's lock, so the callback must not call the disk's own locking methods; it
    // would wait on itself.
    use(*nand_);
    return true;
}

std::optional<NandGeometry> SimDisk::Geometry() const
{
    std::lock_guard lock(mutex_);
    return geometry_;
}

uint64_t SimDisk::DeviceTimeUs() const
{
    std::lock_guard lock(mutex_);
    return deviceTimeUs_;
}

std::vector<CommandRecord> SimDisk::Commands() const
{
    std::lock_guard lock(mutex_);
    return records_.Records();
}

uint64_t SimDisk::CommandCount() const
{
    std::lock_guard lock(mutex_);
    return commandCount_;
}

void SimDisk::ClearCommands()
{
    std::lock_guard lock(mutex_);
    // Drops the records only. commandCount_ runs on, so sequence numbers and vanishAtCommand still
    // count the commands cleared here.
    records_.Clear();
}

void SimDisk::SetRecordLimit(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    records_.SetLimit(limit);
}

std::size_t SimDisk::MemoryBytes() const
{
    std::lock_guard lock(mutex_);
    // The command record is left out of the sum.
    return (nand_ ? nand_->MemoryBytes() : 0) + logical_.ChunkCount() * SparseSectors::kChunkSectors * 512 +
           ram_.size();
}

} // namespace velmira::sim
