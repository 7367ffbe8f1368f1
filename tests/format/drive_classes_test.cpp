// The production and clean drive classes: the constructor chain, their state after
// construction, the base format's message and the progress in per-mille.

#include <gtest/gtest.h>

#include <functional>

#include "drive/drive_test_support.h"
#include "format/erase.h"

namespace velmira {
namespace {

using test::ScriptedTransport;
using test::SentCommand;
using test::TransportScope;

// Adds nothing of its own: controller_, transport_ and context_ come from the scripted-controller
// fixture.
class DriveClasses : public test::ScriptedControllerTest {};

// Each constructor level reads the status once more, so a CErase sends four reads where a plain
// CDrive sends one. The value must survive the whole chain, and the reads must be the only
// commands a constructor sends.
TEST_F(DriveClasses, ConstructorChainReadsTheFirmwareByteAtEveryLevel)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<CDrive>()> make;
        std::size_t reads;
    } cases[] = {
        {"CDrive", [&] { return std::make_unique<CDrive>(1, context_); }, 1},
        {"CDrive", [&] { return std::make_unique<CQ9Drive>(1, context_); }, 2},
        {"CR743Byte", [&] { return std::make_unique<CR743Byte>(1, context_); }, 3},
        {"CErase", [&] { return std::make_unique<CErase>(1, context_); }, 4},
    };
    controller_->firmware = 0xA5;
    for (const auto& c : cases) {
        // The transport keeps the commands of earlier cases, so only those from this index on
        // belong to the new drive.
        const std::size_t before = transport_->Sent().size();
        auto drive = c.make();
        const auto sent = transport_->Sent();
        EXPECT_EQ(sent.size() - before, c.reads) << c.name;
        for (std::size_t i = before; i < sent.size(); ++i)
            EXPECT_TRUE(test::IsStatusRead(sent[i]));
        EXPECT_STREQ(drive->ClassName(), c.name);
        EXPECT_EQ(drive->FirmwareVersion, 0xA5);
        EXPECT_EQ(drive->Flash.SectorsPerPage, 4u);
        // The format's state lives with the production and clean drives.
        if (const auto* production = dynamic_cast<const CR743Byte*>(drive.get())) {
            // The cast gives null for a drive without this state, and the checks below are then
            // skipped. They look at the last entry of a list, which shows that the initial fill
            // reaches the end.
            const FormatState& state = production->State;
            EXPECT_EQ(state.Sorting.TestPageList[127], 127) << c.name;
            EXPECT_EQ(state.System.BackupBlockAddress, -1) << c.name;
            EXPECT_EQ(state.System.TableBlocks[19], kNoBlock) << c.name;
            EXPECT_EQ(state.Sorting.BestBlocks.Entries[99].FreeCopy, kNoBlock) << c.name;
            EXPECT_EQ(state.System.BootBlock, kNoBlock) << c.name;
            // A set bit means a usable block, so a new map offers no block until something marks
            // it.
            EXPECT_EQ(state.Maps.GoodBlockMap[0], 0) << c.name;
        }
    }
}

TEST_F(DriveClasses, FirmwareByteIsZeroWhenTheStatusReadFails)
{
    auto failing = std::make_shared<ScriptedTransport>([](const SentCommand&, std::vector<uint8_t>&) { return false; });
    TransportScope scope(failing);
    // Built after the scope, because the constructor itself sends the status reads and they must
    // meet the failing transport. The failure leaves the drive constructed.
    CR743Byte drive(1, context_);
    EXPECT_EQ(drive.FirmwareVersion, 0);
}

TEST_F(DriveClasses, BaseFormatNamesTheClassAndFails)
{
    CDrive drive(1, context_);
    ::testing::internal::CaptureStdout();
    // The message goes to standard output, so the capture has to be running before the call.
    EXPECT_EQ(drive.Format(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CQ9Drive::Format(): Should not come here!\nYou must overload Format() in your CDrive class!\n");
}

TEST_F(DriveClasses, ProgressInPerMille)
{
    // One pass gives done * 1000 / total: 50 of 200 is 250. With two passes the first counts for
    // 50 per mille and the second for 950: 300 of 200 is 50 + 100 * 950 / 200 = 525. A total of
    // zero gives 0 and no division.
    const struct {
        uint32_t total, done, twoPass, expected;
    } cases[] = {
        {0, 10, 0, 0}, {0, 10, 1, 0}, {200, 50, 0, 250}, {200, 200, 0, 1000}, {200, 100, 1, 25},
        {200, 200, 1, 50}, {200, 300, 1, 525}, {200, 400, 1, 1000},
    };
    for (const auto& c : cases) {
        CQ9Drive drive(1, context_);
        EXPECT_EQ(drive.ProgressDone, 0u);
        drive.Flash.TotalBlocks = c.total;
        drive.ProgressDone = c.done;
        drive.TwoPassProgress = c.twoPass;
        EXPECT_EQ(drive.GetProgress(), c.expected) << c.total << "/" << c.done << "/" << c.twoPass;
        CDrive& base = drive;
        EXPECT_EQ(base.GetProgress(), c.expected) << "virtual through the base";
    }
    // The base class has its own answer, 0, for numbers from which CQ9Drive would give 500.
    CDrive plain(1, context_);
    plain.Flash.TotalBlocks = 200;
    plain.ProgressDone = 100;
    EXPECT_EQ(plain.GetProgress(), 0u);
}

} // namespace
} // namespace velmira
