/*
 * Lets the partitioner work on a slot's disk through a drive object. Opening a layout builds a
 * session that holds the drive, a port over it and a partitioner that talks only to the port. The
 * session hands a plan's sizes, folders and passwords to the partitioner, whose commands come back
 * through the port to the drive. The partitioner's error code stays readable through the session.
 */
#include "app/drive_disk_layout.h"

#include "drive/drive.h"
#include "drive/drive_context.h"
#include "results/results.h"

namespace velmira {

namespace {

// The partitioner's commands through the drive object, its lines into the slot's log.
class DrivePort final : public UnitPort {
public:
    DrivePort(CDrive& drive, SlotLog* log) : drive_(drive), log_(log) {}

    bool Command(const UnitCdb& cdb, uint8_t* data, uint32_t length, UnitDirection direction) override
    {
        // Starts zeroed, so bytes of the drive's block beyond the copied command stay zero.
        Cdb block{};
        std::copy(cdb.begin(), cdb.end(), block.begin());
        // A direction that is neither in nor out sends no flag, which marks a command without a
        // data phase.
        const int flags = direction == UnitDirection::In ? kFlagDataIn : direction == UnitDirection::Out ? kFlagDataOut : 0;
        // The drive's integer result counts as success only when it is exactly 1; other values
        // become false.
        return drive_.SendCommand(block, data, length, flags) == 1;
    }
    bool SetBaudRate(uint32_t baud) override { return drive_.SetBaudRate(baud) == 1; }
    bool SendParameterPacket(uint8_t kind, std::span<const uint8_t> bytes) override
    {
        return drive_.SendParameterPacket(kind, bytes) == 1;
    }
    void Log(std::string_view text) override
    {
        // A job may have no log, in which case the partitioner's lines are dropped.
        if (log_)
            log_->Append(std::string(text));
    }

private:
    CDrive& drive_;
    SlotLog* log_;
};

class DriveLayoutSession final : public DiskLayoutSession {
public:
    DriveLayoutSession(SlotJob& job, DriveContext context, LayoutOptions options)
        : drive_(job.Device.load(), context), port_(drive_, job.Log)
    {
        // The drive follows the job's current handle through this pointer, since a disk can return
        // under a new one after a reset. The job must therefore outlive the session.
        drive_.LiveDevice = &job.Device;
        partitioner_ = std::make_unique<DiskPartitioner>(port_, drive_.FirmwareVersion, std::move(options));
    }

    bool CreatePartitions(const UnitPlan& plan) override
    {
        PartitionRequest rq;
        rq.capacity = plan.capacity;
        rq.firstUnit = plan.cdSectors;
        rq.secure = plan.SecureSectors();
        rq.reserved = plan.reservedSectors;
        rq.password = plan.securePassword;
        rq.hint = plan.securePasswordHint;
        rq.publicFolder = plan.publicFolder;
        rq.secureFolder = plan.secondFolder;
        rq.isoPath = plan.isoPath;
        return partitioner_->CreatePartitions(rq);
    }
    bool CreateTwoDisks(const UnitPlan& plan) override
    {
        return partitioner_->CreateTwoDisks(plan.capacity, plan.secondSectors, plan.publicFolder, plan.secondFolder);
    }
    bool SetPasswordHint(const std::string& hint) override { return partitioner_->SetPasswordHint(hint); }
    bool SetPasswordHints(const std::string& secureHint, const std::string& user1Hint, const std::string& user2Hint,
                          const std::string& user3Hint) override
    {
        return partitioner_->SetPasswordHints(secureHint, user1Hint, user2Hint, user3Hint);
    }
    int ErrorCode() const override { return partitioner_->ErrorCode(); }

private:
    // The order matters: the port refers to the drive and the partitioner to the port, so each is
    // built after what it uses and destroyed before it.
    CDrive drive_;
    DrivePort port_;
    std::unique_ptr<DiskPartitioner> partitioner_;
};

} // namespace

LayoutOptions MakeLayoutOptions(const ProductionSettings& s)
{
    LayoutOptions o;
    o.publicAesEnable = s.PublicAESEnable != 0;
    o.secureAesEnable = s.SecureAESEnable != 0;
    o.publicAesKeyBits = s.PublicAESKey;
    o.secureAesKeyBits = s.SecureAESKey;
    o.publicSoftwareWP = s.PublicSoftwareWP != 0;
    o.secureSoftwareWP = s.SecureSoftwareWP != 0;
    o.baudRate = static_cast<uint32_t>(s.Uart_BaudRate);
    o.serialNumber = s.EnableSN != 0;
    o.maxRetryCount = s.SetMaxRetryCount;
    o.partition1 = s.Partition1;
    o.partition2 = s.Partition2;
    o.partition1ReadOnly = s.Partition1_ReadOnly != 0;
    o.partition2ReadOnly = s.Partition2_ReadOnly != 0;
    o.dosVolume = s.DOSVolume.str();
    o.dosVolume2 = s.DOSVolume2.str();
    // The settings table sets the number of passes, so the password and hint arrays in the options
    // need at least as many entries.
    for (std::size_t n = 0; n < s.PasswordTable.size(); ++n) {
        o.passwords[n] = s.PasswordTable[n].Password.str();
        o.hints[n] = s.PasswordTable[n].Hint.str();
    }
    return o;
}

DriveDiskLayout::DriveDiskLayout(const StationValues& values, const StationFlags& flags,
                                 std::shared_ptr<const ControllerData> controller)
    : values_(values), flags_(flags), controller_(std::move(controller))
{
}

std::unique_ptr<DiskLayoutSession> DriveDiskLayout::Open(SlotJob& job, SlotResults&)
{
    // The options are made afresh for each session, so a session keeps the settings as they stood
    // when it was opened.
    return std::make_unique<DriveLayoutSession>(job, MakeDriveContext(values_, &flags_, controller_),
                                                MakeLayoutOptions(values_.settings));
}

} // namespace velmira
