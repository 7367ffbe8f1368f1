// A simulated disk as the station's command functions see it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "device/scsi_commands.h"
#include "device/scsi_transport.h"
#include "sim/routine_tags.h"
#include "sim_fixture.h"

namespace velmira::sim::test {
namespace {

// Returns the ForceCE tag text at the head of a 16-byte block, with zeros behind it from the
// value-initialised array. The copy is not bounded by the array, so kRoutineTagLength must stay at
// 16 or less. Tests either copy this block to the start of a data page or hand it to ForceCEOff as
// it is.
std::array<uint8_t, 16> ForceCERoutine()
{
    std::array<uint8_t, 16> r{};
    std::memcpy(r.data(), RoutineTagText(RoutineKind::ForceCE), kRoutineTagLength);
    return r;
}

// The vector's size becomes the length of the data phase, so a caller that reads must size the
// vector to the expected answer first. An empty vector sends a command without data. The tests
// take 1 as success and 0 as failure.
int Send(DeviceHandle h, const Cdb& cdb, std::vector<uint8_t>& data, int flags)
{
    return SendScsi(h, cdb.data(), data.data(), static_cast<uint32_t>(data.size()), flags);
}

using SimDiskTest = SimFixture;

TEST_F(SimDiskTest, InquiryCarriesVendorProductAndStationTag)
{
    SimDiskModel model;
    model.vendor = "ACME";
    model.product = "Stick";
    const DeviceHandle h = PlugModel(1, model);
    uint8_t inq[kInquiryLength];
    // The fill differs from each value checked below, so an answer byte that the inquiry never
    // wrote cannot pass as the expected 0x00.
    std::memset(inq, 0xCC, sizeof inq);
    ASSERT_TRUE(Inquiry(h, inq));
    EXPECT_EQ(inq[0], 0x00);
    EXPECT_EQ(inq[1], 0x80);
    // Vendor and product are fixed fields of 8 and 16 characters, filled up with spaces: "ACME"
    // comes back with four of them behind it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inq + 8), 8), "ACME    ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inq + 16), 16), "Stick           ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inq + 36), 5), "MVDSK");
    EXPECT_TRUE(TestUnitReady(h));
    EXPECT_TRUE(RequestSense(h));
}

// Byte 0x72 is reported as 0x77 as soon as either the vendor or the product tag is a known one; it
// comes back unchanged only when both are foreign. 0xA4 and 0x8F pass through even with both
// strings known.
TEST_F(SimDiskTest, FirmwareByteAndTheInquiryRule)
{
    struct Case {
        uint8_t byte;
        const char* vendor;
        const char* tag;
        uint8_t expected;
    } cases[] = {
        {0xA4, "MORVANTE", "MVDSK", 0xA4},
        {0x8F, "MORVANTE", "MVDSK", 0x8F},
        {0x72, "OTHER", "MVDSK", 0x77},
        {0x72, "MORVANTE", "NONE", 0x77},
        {0x72, "OTHER", "NONE", 0x72},
    };
    int port = 1;
    for (const auto& c : cases) {
        SimDiskModel m;
        m.firmwareByte = c.byte;
        m.vendor = c.vendor;
        m.productTag = c.tag;
        // Each case plugs into a port of its own, 1 to 5, so no case talks to the disk of the one
        // before it.
        const DeviceHandle h = PlugModel(port++, m);
        EXPECT_EQ(ReadFirmwareVersion(h, ""), c.expected) << std::hex << int(c.byte) << " " << c.vendor;
    }
}

TEST_F(SimDiskTest, FlashIdTableListsEachChipEnable)
{
    SimDiskModel m;
    m.chipId = {0xEC, 0xD3, 0x14, 0x25, 0x64};
    m.ceCount = 2;
    const DeviceHandle h = PlugModel(1, m);
    uint8_t table[kFlashIdTableLength];
    ASSERT_TRUE(ReadFlashIdTable(h, table));
    for (int ce = 0; ce < 8; ++ce) {
        // An entry takes six bytes and the chip ID starts at its second byte. With two chip
        // enables, the IDs sit at offsets 1 and 7, and entries 2 to 7 are 0xFF throughout, first
        // byte included.
        const uint8_t* e = table + 6 * ce;
        if (ce < 2)
            EXPECT_EQ(0, std::memcmp(e + 1, m.chipId.data(), 5)) << ce;
        else
            EXPECT_EQ(std::vector<uint8_t>(e, e + 6), std::vector<uint8_t>(6, 0xFF)) << ce;
    }
    // The signature follows directly on the eight entries: 8 * 6 = 48.
    EXPECT_EQ(table[48], 0x55);
    EXPECT_EQ(table[49], 0xAA);
}

TEST_F(SimDiskTest, CapacityAndSectorsRoundTrip)
{
    SimDiskModel m;
    // ReadCapacity gives the number of sectors, not the address of the last one, which here is
    // 262143.
    m.logicalSectors = 262144;
    const DeviceHandle h = PlugModel(1, m);
    EXPECT_EQ(ReadCapacity(h), 262144u);

    // The input buffer starts out as 0xEE, so a read that reports success without delivering data
    // fails the comparison.
    std::vector<uint8_t> out(128 * 512), in(128 * 512, 0xEE);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7 + 3);
    // These 128 sectors run from 262016 to 262143 and so end exactly on the last sector, the
    // highest transfer that must still work.
    ASSERT_TRUE(Write10(h, 262144 - 128, 128, out.data()));
    ASSERT_TRUE(Read10(h, 262144 - 128, 128, in.data()));
    EXPECT_EQ(in, out);

    // Unwritten sectors read as zeros; nothing beyond the last sector is reachable.
    ASSERT_TRUE(Read10(h, 5, 1, in.data()));
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 512), std::vector<uint8_t>(512, 0));
    // The read starts on the last valid sector but needs one more, so the whole range has to be
    // checked and not just its start. The write begins one past the end.
    EXPECT_FALSE(Read10(h, 262144 - 1, 2, in.data()));
    EXPECT_FALSE(Write10(h, 262144, 1, out.data()));
}

TEST_F(SimDiskTest, MalformedCommandsFailWithSenseAndChangeNothing)
{
    const DeviceHandle h = PlugModel(1);
    std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(Write10(h, 0, 1, sector.data()));

    // Each case is wrong in one respect: an unknown command, a data phase of the wrong length or
    // direction, or a missing tag. A write of two sectors, for example, needs 1024 bytes and gets
    // 512.
    struct Case {
        const char* what;
        Cdb cdb;
        uint32_t length;
        int flags;
    } cases[] = {
        {"unknown opcode", Cdb{0x55}, 0, 0},
        {"unknown vendor command", Cdb{0xFF, 0x77}, 0, 0},
        {"write with a short data phase", Write10Cdb(0, 2), 512, kFlagDataOut},
        {"read with data out", Read10Cdb(0, 1), 512, kFlagDataOut},
        {"flash ID table of 256 bytes", ReadFlashIdTableCdb(), 256, kFlagDataIn},
        {"status block of 17 bytes", ReadStatusBytesCdb(), 17, kFlagDataIn},
        {"mode write with data", WriteModeByteCdb(3), 512, kFlagDataOut},
        {"reset with data", ResetControllerCdb(), 512, kFlagDataIn},
        {"routine without a known tag", ForceCECdb(true), 2048, kFlagDataOut},
        {"result indicator without FF", Cdb{0xFF, 0x08, 0x00, 0x01}, 0, 0},
    };
    for (const auto& c : cases) {
        // For the routine case this fill makes a page of the accepted 2048 bytes that carries no
        // known tag, so the tag alone is the reason for refusal.
        std::vector<uint8_t> data(c.length, 0x5A);
        ScsiCommand cmd;
        cmd.cdb = c.cdb;
        cmd.data = data.data();
        cmd.length = c.length;
        // The command structure is used here instead of Send because it hands back the SCSI status
        // and the sense bytes, which the plain return value cannot show.
        cmd.direction = c.flags == kFlagDataIn ? DataDirection::In
                        : c.flags == kFlagDataOut ? DataDirection::Out
                                                  : DataDirection::None;
        EXPECT_EQ(SendScsi(h, cmd), 0) << c.what;
        // Status 0x02 is CHECK CONDITION, which tells the host that sense data is available.
        EXPECT_EQ(cmd.scsiStatus, 0x02) << c.what;
        EXPECT_EQ(cmd.sense[2], 0x05) << c.what;  // illegal request
    }
    std::vector<uint8_t> back(512);
    ASSERT_TRUE(Read10(h, 0, 1, back.data()));
    EXPECT_EQ(back, sector);
    auto disk = bus_->DiskAt(1);
    EXPECT_EQ(disk->ModeByte(), 0);
    EXPECT_FALSE(disk->ForceCE());
    EXPECT_EQ(disk->Led(), LedState::Off);
    // The indicator has three states: -1 until a result has been set, and 1 after a pass.
    EXPECT_EQ(disk->ResultIndicator(), -1);
}

TEST_F(SimDiskTest, RequestSenseReportsTheLastFailure)
{
    const DeviceHandle h = PlugModel(1);
    uint8_t buf[512];
    EXPECT_FALSE(Read10(h, 0xFFFFFF00u, 1, buf));
    std::vector<uint8_t> sense(18);
    ASSERT_EQ(Send(h, RequestSenseCdb(), sense, kFlagDataIn), 1);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
    // Additional sense code 0x21 means that the logical block address is out of range. It tells
    // this failure apart from other illegal requests, which share sense key 0x05.
    EXPECT_EQ(sense[12], 0x21);
    // Reading the sense clears it.
    ASSERT_EQ(Send(h, RequestSenseCdb(), sense, kFlagDataIn), 1);
    EXPECT_EQ(sense[2], 0x00);
}

TEST_F(SimDiskTest, IndicatorsModeByteAndForceCEAreKept)
{
    const DeviceHandle h = PlugModel(1);
    auto disk = bus_->DiskAt(1);

    // The whole status byte is stored, while the LED depends on its upper bits: 0 shows busy, 0x43
    // pass and 0x83 fail. The result indicator drives the same LED, so the last command of either
    // kind decides what it shows.
    ASSERT_TRUE(ReportSlotStatus(h, 0));
    EXPECT_EQ(disk->Led(), LedState::Busy);
    ASSERT_TRUE(ReportSlotStatus(h, 0x40 + 3));
    EXPECT_EQ(disk->Led(), LedState::Pass);
    EXPECT_EQ(disk->SlotStatus(), 0x43);
    ASSERT_TRUE(ReportSlotStatus(h, 0x80 + 3));
    EXPECT_EQ(disk->Led(), LedState::Fail);
    ASSERT_TRUE(SetResultIndicator(h, true));
    EXPECT_EQ(disk->Led(), LedState::Pass);
    EXPECT_EQ(disk->ResultIndicator(), 1);
    ASSERT_TRUE(SetResultIndicator(h, false));
    EXPECT_EQ(disk->Led(), LedState::Fail);

    std::vector<uint8_t> none, mode(1);
    // Starting from 0x10 shows that marking the disk finished adds to the mode byte and keeps what
    // was there: 0x10 becomes 0x13. Starting from 0 could not show that.
    ASSERT_EQ(Send(h, WriteModeByteCdb(0x10), none, 0), 1);
    ASSERT_TRUE(MarkDiskFinished(h));
    EXPECT_EQ(disk->ModeByte(), 0x13);
    ASSERT_EQ(Send(h, ReadModeByteCdb(), mode, kFlagDataIn), 1);
    EXPECT_EQ(mode[0], 0x13);

    const auto routine = ForceCERoutine();
    std::vector<uint8_t> page(2048, 0);
    std::memcpy(page.data(), routine.data(), routine.size());
    ASSERT_EQ(Send(h, ForceCECdb(true), page, kFlagDataOut), 1);
    EXPECT_TRUE(disk->ForceCE());
    ASSERT_TRUE(ForceCEOff(h, 8, routine));
    EXPECT_FALSE(disk->ForceCE());
    // The tag is right and only the length of 1000 bytes differs from the accepted page, so the
    // disk must check both before it changes its state.
    std::vector<uint8_t> odd(1000, 0);
    std::memcpy(odd.data(), routine.data(), routine.size());
    EXPECT_EQ(Send(h, ForceCECdb(true), odd, kFlagDataOut), 0);
    EXPECT_FALSE(disk->ForceCE());
}

TEST_F(SimDiskTest, EveryCommandIsRecordedInOrder)
{
    const DeviceHandle h = PlugModel(1);
    auto disk = bus_->DiskAt(1);
    ASSERT_TRUE(TestUnitReady(h));
    // The temporary command block lives until the end of the full expression, so the pointer into
    // it stays valid for the call. The refused command must be recorded too.
    EXPECT_FALSE(SendScsi(h, Cdb{0x55}.data(), nullptr, 0, 0));
    ASSERT_TRUE(ReportSlotStatus(h, 0x85));
    const auto routine = ForceCERoutine();
    ASSERT_TRUE(ForceCEOff(h, 4, routine));

    const auto records = disk->Commands();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].cdb[0], 0x00);
    EXPECT_TRUE(records[0].ok);
    EXPECT_EQ(records[1].cdb[0], 0x55);
    EXPECT_FALSE(records[1].ok);
    EXPECT_EQ(records[2].cdb[2], 0x85);
    EXPECT_EQ(records[3].length, 2048u);
    EXPECT_EQ(records[3].direction, DataDirection::Out);
    ASSERT_EQ(records[3].dataOut.size(), 2048u);
    EXPECT_EQ(0, std::memcmp(records[3].dataOut.data(), routine.data(), routine.size()));
    // Sequence numbers start at 0, so the fourth command has number 3.
    EXPECT_EQ(records[3].sequence, 3u);

    // Lowering the limit trims the existing records at once, oldest first. The two that stay keep
    // their numbers 2 and 3, and the total count remains 4.
    disk->SetRecordLimit(2);
    const auto kept = disk->Commands();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].sequence, 2u);
    EXPECT_EQ(disk->CommandCount(), 4u);
}

TEST_F(SimDiskTest, ScriptedFailuresHitOnlyTheirKind)
{
    const DeviceHandle h = PlugModel(1);
    auto disk = bus_->DiskAt(1);
    // The count of 2 is used up only by commands of this kind. The status read and the unit-ready
    // test in between succeed and leave it alone, so the third table read is the first to work.
    disk->FailNext(CommandKind(ReadFlashIdTableCdb()), 2);
    uint8_t table[512];
    uint8_t status[16];
    EXPECT_TRUE(ReadStatusBytes(h, status, 16));
    EXPECT_FALSE(ReadFlashIdTable(h, table));
    EXPECT_TRUE(TestUnitReady(h));
    EXPECT_FALSE(ReadFlashIdTable(h, table));
    EXPECT_TRUE(ReadFlashIdTable(h, table));
    // A vendor command's kind is made of its first three bytes, a standard command's of the opcode
    // alone. The address 7 in the read therefore does not show, and a scripted failure hits reads
    // of any sector.
    EXPECT_EQ(CommandKind(ReadFlashIdTableCdb()), 0xFF0368u);
    EXPECT_EQ(CommandKind(Read10Cdb(7, 1)), 0x280000u);
}

} // namespace
} // namespace velmira::sim::test
