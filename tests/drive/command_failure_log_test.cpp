// A failed command at extra detail: the drive logs what came back with it.

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "drive/drive.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

// Answers the status read with a controller byte; every other command fails with a
// medium error and EIO.
class FailingDisk final : public ScsiTransport {
public:
    bool Execute(DeviceHandle, ScsiCommand& command) override
    {
        if (command.cdb[0] == 0xFF && command.cdb[1] == 0x02) {
            if (command.length != 0)
                command.data[0] = 0xA6;
            return true;
        }
        command.scsiStatus = 0x02;
        command.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00};
        command.senseLength = 18;
        command.systemError = EIO;
        return false;
    }
    const char* Name() const override { return "failing"; }
};

TEST(CommandFailureLog, DetailLevelOneLogsSenseAndSystemError)
{
    test::TransportScope scope(std::make_shared<FailingDisk>());
    const std::string expected = "   Command FF 03 68 00 00 00 00 00 00 00 00 00 failed: status 0x02, sense key 0x3 "
                                 "(MEDIUM ERROR), ASC/ASCQ 0x11/0x00, system error " +
                                 std::to_string(EIO) + " (" + std::system_category().message(EIO) + ")\r\n";
    for (int level : {0, 1, 2}) {
        DriveContext context;
        context.DetailLogLevel = level;
        StringLog log;
        CDrive drive(1, context);
        drive.Log = &log;
        std::array<uint8_t, 512> table{};
        EXPECT_EQ(drive.ReadFlashIdTable(table), 0);
        EXPECT_EQ(log.Text(), level == 0 ? std::string() : expected) << "level " << level;
    }
}

} // namespace
} // namespace velmira
