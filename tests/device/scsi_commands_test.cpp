/*
 * Checks the SCSI commands sent to the flash disk: the exact bytes of the command blocks, the
 * length and direction of their data, and the values worked out from the replies. The commands
 * take a device number and reach the scripted transport installed by a TransportScope for as long
 * as that object lives. The transport's function plays the disk by filling the reply and returning
 * success or failure, and Sent() lists what arrived, in order.
 */
#include "device/scsi_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/scsi_transport.h"
#include "platform/clock.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

using test::ScriptedTransport;
using test::SentCommand;
using test::TransportScope;

// Builds an expected command block from its leading bytes. The rest stays zero, so a comparison
// also covers the bytes a case does not spell out. The list must not be longer than a Cdb.
Cdb Bytes(std::initializer_list<int> b)
{
    Cdb c{};
    int i = 0;
    for (int v : b)
        c[i++] = static_cast<uint8_t>(v);
    return c;
}

TEST(ScsiCommands, CommandBlocksHaveTheirExactBytes)
{
    // Numbers of several bytes go high byte first: READ(10) at block 0x01020304 for 0x0080 blocks
    // has 01 02 03 04 in bytes 2 to 5 and 00 80 in bytes 7 and 8.
    struct Case {
        const char* name;
        Cdb actual;
        Cdb expected;
    } cases[] = {
        {"TEST UNIT READY", TestUnitReadyCdb(), Bytes({0x00})},
        {"REQUEST SENSE", RequestSenseCdb(), Bytes({0x03, 0, 0, 0, 0x12})},
        {"INQUIRY", InquiryCdb(), Bytes({0x12, 0, 0, 0, 0x38})},
        {"READ CAPACITY", ReadCapacityCdb(), Bytes({0x25})},
        {"READ(10)", Read10Cdb(0x01020304, 0x0080), Bytes({0x28, 0, 1, 2, 3, 4, 0, 0x00, 0x80})},
        {"WRITE(10)", Write10Cdb(0xA0B0C0D0, 0x0102), Bytes({0x2A, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0x01, 0x02})},
        {"status", ReadStatusBytesCdb(), Bytes({0xFF, 0x02})},
        {"flash ID table", ReadFlashIdTableCdb(), Bytes({0xFF, 0x03, 0x68})},
        {"reset", ResetControllerCdb(), Bytes({0xFF, 0x1D})},
        {"Force-CE off", ForceCECdb(false), Bytes({0xFF, 0x40, 0x00, 0x00})},
        {"Force-CE on", ForceCECdb(true), Bytes({0xFF, 0x40, 0x80, 0x00})},
        {"indicator pass", SetResultIndicatorCdb(true), Bytes({0xFF, 0x08, 0xFF, 0x01})},
        {"indicator fail", SetResultIndicatorCdb(false), Bytes({0xFF, 0x08, 0xFF, 0x00})},
        {"slot status", ReportSlotStatusCdb(0x83), Bytes({0xFF, 0x14, 0x83})},
        {"mode read", ReadModeByteCdb(), Bytes({0xFF, 0x01})},
        {"mode write", WriteModeByteCdb(0x07), Bytes({0xFE, 0x00, 0x07})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ScsiCommands, DataLengthsAndDirections)
{
    auto transport = std::make_shared<ScriptedTransport>();
    TransportScope scope(transport);
    uint8_t buffer[512 * 128] = {};
    const std::array<uint8_t, 16> routine{0xDE, 0xAD, 0xBE, 0xEF};
    RequestSense(1);
    Inquiry(1, buffer);
    ReadStatusBytes(1, buffer, 64);
    ReadFlashIdTable(1, buffer);
    Read10(1, 7, 128, buffer);
    ForceCEOff(1, 4, routine);
    // 128 blocks of 512 bytes make the 65536 bytes of the largest read here; one block more must
    // be turned down before it reaches the transport, so six commands are counted below.
    EXPECT_FALSE(Read10(1, 7, 129, buffer)); // refused, nothing sent
    auto sent = transport->Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].length, 18u);
    EXPECT_EQ(sent[1].length, 56u);
    // 64 bytes were asked for, but the status read is held to 16.
    EXPECT_EQ(sent[2].length, 16u);
    EXPECT_EQ(sent[3].length, 512u);
    EXPECT_EQ(sent[4].length, 65536u);
    EXPECT_EQ(sent[4].direction, DataDirection::In);
    EXPECT_EQ(sent[5].length, 2048u);
    EXPECT_EQ(sent[5].direction, DataDirection::Out);
    // The routine's 16 bytes lead a data phase of 2048, and the rest must be sent as zeros.
    EXPECT_EQ(0, std::memcmp(sent[5].dataOut.data(), routine.data(), 16));
    for (std::size_t i = 16; i < sent[5].dataOut.size(); ++i)
        ASSERT_EQ(sent[5].dataOut[i], 0) << i;
}

// The limit itself is still allowed and one byte more is not. A refused call returns 0 and leaves
// no trace in the transport, and so does a call for kNoDevice.
TEST(SendScsi, RefusesLongDataPhasesAndDropsDirectionWithoutData)
{
    auto transport = std::make_shared<ScriptedTransport>();
    TransportScope scope(transport);
    std::vector<uint8_t> big(kMaxDataPhase + 1);
    const Cdb cdb = Read10Cdb(0, 1);
    EXPECT_EQ(SendScsi(1, cdb.data(), big.data(), kMaxDataPhase + 1, kFlagDataIn), 0);
    EXPECT_EQ(SendScsi(kNoDevice, cdb.data(), big.data(), 512, kFlagDataIn), 0);
    EXPECT_TRUE(transport->Sent().empty());
    EXPECT_EQ(SendScsi(1, cdb.data(), big.data(), kMaxDataPhase, kFlagDataIn), 1);
    EXPECT_EQ(SendScsi(1, cdb.data(), nullptr, 0, kFlagDataIn), 1);
    auto sent = transport->Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The second accepted call asked for data in but had a length of 0, so it must go out with no
    // direction.
    EXPECT_EQ(sent[1].direction, DataDirection::None);
}

TEST(ScsiCommands, ReadCapacityIsLastLbaPlusOneAndZeroOnFailure)
{
    // Captured by reference, so that setting it later changes the answers of the transport already
    // installed.
    bool fail = false;
    auto transport = std::make_shared<ScriptedTransport>([&](const SentCommand& c, std::vector<uint8_t>& in) {
        if (c.cdb[0] != 0x25)
            return true;
        in = {0x00, 0x03, 0xFF, 0xFF, 0, 0, 2, 0}; // last LBA 262143
        // The reply is filled in even when the command fails. The 0 expected below must therefore
        // come from the failure and not from the bytes.
        return !fail;
    });
    TransportScope scope(transport);
    EXPECT_EQ(ReadCapacity(1), 262144u);
    EXPECT_EQ(transport->Sent().front().cdb[0], 0x00); // TEST UNIT READY first
    fail = true;
    EXPECT_EQ(ReadCapacity(1), 0u);
}

// A status byte of 0x72 is raised to 0x77 when the INQUIRY data shows a known vendor or product,
// or the configured vendor; 0xA6 stays as it is. A configured name shorter than the eight-byte
// field matches one padded with blanks.
TEST(ScsiCommands, FirmwareVersionInquiryRule)
{
    struct Case {
        uint8_t status;
        bool inquiryOk;
        const char* vendor;   // at byte 8
        const char* product;  // at byte 36
        const char* configured;
        uint8_t expected;
    } cases[] = {
        {0xA6, true, "ACME    ", "XXXXX", "", 0xA6},
        {0x72, true, "MORVANTE", "XXXXX", "", 0x77},
        {0x72, true, "ACME    ", "MVDSK", "", 0x77},
        {0x72, true, "OEMVENDR", "XXXXX", "OEMVENDR", 0x77},
        {0x72, true, "OEMV    ", "XXXXX", "OEMV", 0x77},
        {0x72, true, "OTHER   ", "XXXXX", "OEMVENDR", 0x72},
        {0x72, false, "MORVANTE", "MVDSK", "", 0x72},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<ScriptedTransport>([&](const SentCommand& s, std::vector<uint8_t>& in) {
            if (s.cdb[0] == 0xFF && s.cdb[1] == 0x02) {
                in[0] = c.status;
                return true;
            }
            if (s.cdb[0] == 0x12) {
                // The copy takes exactly 8 and 5 bytes, so the texts in the table must be at least
                // that long.
                std::memcpy(in.data() + 8, c.vendor, 8);
                std::memcpy(in.data() + 36, c.product, 5);
                // In the last case the names would match, but the INQUIRY fails, so 0x72 must
                // stand.
                return c.inquiryOk;
            }
            return false;
        });
        TransportScope scope(transport);
        EXPECT_EQ(ReadFirmwareVersion(1, c.configured), c.expected) << c.vendor << " " << c.product;
    }
    auto failing = std::make_shared<ScriptedTransport>([](const SentCommand&, std::vector<uint8_t>&) { return false; });
    TransportScope scope(failing);
    // Without a status byte there is no version to report, and the result is 0.
    EXPECT_EQ(ReadFirmwareVersion(1, ""), 0);
}

TEST(ScsiCommands, MarkDiskFinishedOrsThreeIntoTheModeByte)
{
    auto transport = std::make_shared<ScriptedTransport>([](const SentCommand& s, std::vector<uint8_t>& in) {
        if (s.cdb[0] == 0xFF && s.cdb[1] == 0x01) {
            EXPECT_EQ(in.size(), 1u);
            in[0] = 0x40;
        }
        return true;
    });
    TransportScope scope(transport);
    EXPECT_TRUE(MarkDiskFinished(1));
    auto sent = transport->Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].length, 1u);
    // The byte is read first and written back with two bits added: 0x40 | 0x03 is 0x43, so the bit
    // already set survives.
    EXPECT_EQ(sent[1].cdb, WriteModeByteCdb(0x43));
}

// Sector 0 with a partition at 63 and a boot sector with the given fields.
std::shared_ptr<ScriptedTransport> DiskWithBootSector(uint8_t peripheral, uint16_t fat16, uint32_t fat32, uint8_t fats,
                                                      uint32_t total)
{
    // The values are captured by copy, because the transport is used after this function has
    // returned.
    return std::make_shared<ScriptedTransport>([=](const SentCommand& s, std::vector<uint8_t>& in) {
        if (s.cdb[0] == 0x12) {
            in[0] = peripheral;
            return true;
        }
        if (s.cdb[0] != 0x28)
            return false;
        const uint32_t lba = static_cast<uint32_t>(s.cdb[2]) << 24 | s.cdb[3] << 16 | s.cdb[4] << 8 | s.cdb[5];
        if (lba == 0) {
            // Byte 454 is the low byte of the start sector in the first entry of the partition
            // table: the entry begins at 446 and the field 8 bytes into it.
            in[454] = 63;
        } else if (lba == 63) {
            in[22] = fat16 & 0xFF;
            in[23] = fat16 >> 8;
            std::memcpy(&in[36], &fat32, 4);
            in[16] = fats;
            std::memcpy(&in[32], &total, 4);
        } else {
            // Reads of other sectors fail, so a size can only come from sector 0 and the boot
            // sector it points to.
            return false;
        }
        return true;
    });
}

TEST(ScsiCommands, FormattedSizeFromTheFirstPartitionsBootSector)
{
    {
        // The size is the total less the FATs and a fixed 96 sectors, at 2048 sectors to the
        // megabyte. Two FATs of 250 take 500, and with the 96 that is the 596 added here, leaving
        // 2048 * 1000.
        TransportScope scope(DiskWithBootSector(0, 250, 0, 2, 2048 * 1000 + 596));
        EXPECT_DOUBLE_EQ(FormattedSizeMB(1), 1000.0);
    }
    {
        // With the 16-bit FAT size at 0 the 32-bit field counts instead: 2 * 70000 is 140000
        // sectors.
        TransportScope scope(DiskWithBootSector(0, 0, 70000, 2, 8000000));
        EXPECT_DOUBLE_EQ(FormattedSizeMB(1), (8000000.0 - 140000 - 96) / 2048);
    }
    {
        // The boot sector is a usable one; the peripheral type 5 alone brings the size to 0.
        TransportScope scope(DiskWithBootSector(5, 250, 0, 2, 300000));
        EXPECT_EQ(FormattedSizeMB(1), 0.0);
    }
    {
        // A total of 0 is not clamped: -596 / 2048 is about -0.29, so callers can get a negative
        // size.
        TransportScope scope(DiskWithBootSector(0, 250, 0, 2, 0));
        EXPECT_LT(FormattedSizeMB(1), 0.0);
    }
}

TEST(ScsiCommands, ResetControllerPausesTwoHundredMilliseconds)
{
    auto clock = std::make_shared<ScaledClock>(1000.0);
    // The station clock is global, which is why the test takes its own clock out again at the end.
    SetStationClock(clock);
    auto transport = std::make_shared<ScriptedTransport>();
    TransportScope scope(transport);
    const uint32_t t0 = clock->TickCount();
    EXPECT_TRUE(ResetController(1));
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(clock->TickCount() - t0, 200u);
    SetStationClock(nullptr);
}

} // namespace
} // namespace velmira
