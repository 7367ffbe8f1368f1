// "Last MP setting": the setting of the previous production read back from the boot
// sector it left on a simulated disk, before that boot block is erased; a disk that was
// never formatted has none, and the format says so with code 80.

#include <gtest/gtest.h>

#include <numeric>

#include "format/boot_block.h"
#include "format/boot_page.h"
#include "format/sim_drive_rig.h"

namespace velmira {
namespace {

using test::SimDriveRig;

// The boot page is put together byte by byte here, without the code that builds it in production,
// so the meaning of the stored bytes is pinned down on its own. The search must then find the
// block, take over the setting, log it and only after that erase the block.
TEST(LastSetting, RecoveredFromTheBootSectorOfAFormattedDisk)
{
    // The list 0, 2, 4 up to 126. It differs from the list of every page, so a copied list can be
    // told from the default one.
    std::array<uint8_t, 64> evenPages{};
    for (std::size_t i = 0; i < evenPages.size(); ++i)
        evenPages[i] = static_cast<uint8_t>(2 * i);
    const struct {
        const char* model;
        uint16_t bootBlock;
        uint8_t b14, b15, b25, b44, b50, b51;
        // Starts with bits set so that the recovery can be seen clearing them: 0x0F ends as 0x07
        // and 0x0C as 0x00.
        uint8_t specialOption3Before;
        // Expected.
        uint32_t halfPageMode, flashRegisterCheck, timing, fatc, dirc;
        uint8_t option2, option3, copyBack;
        uint32_t t1, t3, noCache, twoPlane;
        bool pageListCopied;
        const char* log;
    } cases[] = {
        // 0xA6 Samsung: page mode from byte 513 of the page (2 -> 2), the list copied.
        {"samsung-mlc-1g", 4000, 0x55, 0xFD, 0xFF, 0x9D, 0x89, 0xFF, 0x0F,
         2, 1, 3, 1, 0, 0x61, 0x07, 0xFF, 1, 1, 1, 1, true,
         "\r\n   ---< Last MP Setting >-----------------------------------\r\n"
         "    FlashRegisterCheck=1, HalfPageMode=2\r\n"
         "    DIRC=0, FATC=1, Flash Timing=3\r\n"
         "    SpecialOption2=61, SpecialOption3=07, CopyBack=255\r\n"
         "   ==> Defect Table show 4094 / 4096 Good blocks\r\n"
         "   ---------------------------------------------------------\r\n"},
        // 0xA5 Hynix: full pages as stored, every option bit of byte 50 set.
        {"hynix-mlc-1g", 3000, 0x8E, 0xFE, 0x00, 0x14, 0xBF, 0x00, 0x0C,
         0, 0, 1, 0, 2, 0xC0, 0x00, 0x00, 0, 0, 0, 0, false,
         "\r\n   ---< Last MP Setting >-----------------------------------\r\n"
         "    FlashRegisterCheck=0, HalfPageMode=0\r\n"
         "    DIRC=2, FATC=0, Flash Timing=1\r\n"
         "    SpecialOption2=C0, SpecialOption3=00, CopyBack=0\r\n"
         "   ==> Defect Table show 4094 / 4096 Good blocks\r\n"
         "   ---------------------------------------------------------\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimDriveRig rig(c.model);
        CR743Byte& drive = *rig.drive;
        FlashParams& f = drive.Flash;
        // Sector address of the block's first page: block number times pages per block times
        // sectors per page.
        const uint32_t bootAddress = c.bootBlock * f.PagesPerBlock * f.SectorsPerPage;

        // The boot page of the previous production.
        std::array<uint8_t, 2560> page{};
        // Bytes not set below keep 0xFF, the value of erased flash.
        std::fill(page.begin(), page.end(), 0xFF);
        const uint8_t signature[4] = {0x5A, 0xA5, 0xA5, 0x5A};
        // Eight copies of 64 bytes fill the first 512 bytes of the page, each with its own
        // signature and the same setting bytes.
        for (std::size_t copy = 0; copy < 8; ++copy) {
            uint8_t* sector = page.data() + 64 * copy;
            std::copy(std::begin(signature), std::end(signature), sector);
            sector[14] = c.b14, sector[15] = c.b15, sector[25] = c.b25, sector[44] = c.b44;
            sector[50] = c.b50, sector[51] = c.b51;
        }
        // The page list starts at byte 512, so byte 513 holds its second entry, 2, from which the
        // Samsung row gets its page mode. The Hynix row has the same list on its page but must
        // come out with mode 0 and every page.
        std::copy(evenPages.begin(), evenPages.end(), page.begin() + 512);
        ASSERT_EQ(drive.WriteSectors(bootAddress, 4, page, true), 1);

        f.SpecialOption3 = c.specialOption3Before;
        // Two blocks marked bad make the count 4096 - 2 = 4094, which the recovery has to work out
        // from the map for both the log and GoodBlocks.
        MarkBlockBad(drive.State.Maps.GoodBlockMap, 7);
        MarkBlockBad(drive.State.Maps.GoodBlockMap, 1234);
        rig.log.Clear();
        FormatState& state = drive.State;
        // The boot sector must be on the disk before this call, as the search reads it from there.
        ASSERT_EQ(FindBootBlock(drive, state.System, state.Sorting, state.Allocation, state.Maps, true), 1);

        EXPECT_EQ(state.System.BootBlock, c.bootBlock);
        EXPECT_EQ(state.Sorting.HalfPageMode, c.halfPageMode);
        EXPECT_EQ(drive.FlashRegisterCheck, c.flashRegisterCheck);
        EXPECT_EQ(state.Allocation.FlashTiming, c.timing);
        EXPECT_EQ(state.Allocation.Fatc, c.fatc);
        EXPECT_EQ(state.Allocation.Dirc, c.dirc);
        EXPECT_EQ(f.SpecialOption2, c.option2);
        EXPECT_EQ(f.SpecialOption3, c.option3);
        EXPECT_EQ(f.CopyBack, c.copyBack);
        EXPECT_EQ(f.FlashOptionT1, c.t1);
        EXPECT_EQ(f.FlashOptionT3, c.t3);
        EXPECT_EQ(f.NoCacheProgram, c.noCache);
        EXPECT_EQ(f.TwoPlaneParam, c.twoPlane);
        EXPECT_EQ(f.GoodBlocks, 4094u);
        if (c.pageListCopied) {
            EXPECT_TRUE(std::equal(evenPages.begin(), evenPages.end(), state.Sorting.TestPageList.begin()));
        } else {
            EXPECT_EQ(state.Sorting.TestPageList, EveryPage());
        }
        const std::string& log = rig.log.Text();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // A text that is not found gives npos, the largest value, so a missing left-hand line
        // fails these comparisons as well as a wrong order.
        EXPECT_LT(log.find("BOOT block = "), log.find("---< Last MP Setting >")) << "found, then recovered";
        EXPECT_LT(log.find("---< Last MP Setting >"), log.find(">>> Erase block:")) << "recovered, then erased";
        // Read from the simulated NAND itself. The signature put 0x5A in this byte, so 0xFF shows
        // that the erase reached the block.
        const auto [data, spare] = rig.Page(c.bootBlock, 0);
        EXPECT_EQ(data[0], 0xFF) << "the old boot block is erased";
    }
}

// The boot page as the allocation builds it gives back the setting it was built from.
TEST(LastSetting, ReadsWhatTheAllocationWrites)
{
    const struct {
        const char* model;
        uint32_t halfPageMode;
        uint32_t fatc, dirc, timing;
        uint8_t option2;
        uint32_t t1, t3, noCache, twoPlane, registerCheck;
        uint8_t copyBack;
    } cases[] = {
        {"samsung-mlc-1g", 2, 1, 0, 3, 0x41, 1, 0, 1, 1, 1, 0xFF},
        {"samsung-slc-1g", 0, 0, 2, 1, 0x00, 0, 1, 0, 0, 0, 0x00},
        // New-ID flash: the boot block sits where the allocation's half-page sector
        // addresses put it, 3000 blocks of PagesPerBlock x SectorsPerPage in.
        {"samsung-mlc-newid-2g", 2, 1, 0, 3, 0x41, 1, 0, 1, 1, 1, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimDriveRig rig(c.model);
        CR743Byte& drive = *rig.drive;
        BootPageInput in;
        // The drive's own parameters come first, for the geometry; the row's options are then laid
        // over them.
        in.Flash = drive.Flash;
        in.Flash.SpecialOption2 = c.option2;
        in.Flash.FlashOptionT1 = c.t1;
        in.Flash.FlashOptionT3 = c.t3;
        in.Flash.NoCacheProgram = c.noCache;
        in.Flash.TwoPlaneParam = c.twoPlane;
        in.Flash.CopyBack = c.copyBack;
        in.FirmwareVersion = drive.FirmwareVersion;
        in.FlashRegisterCheck = c.registerCheck;
        in.HalfPageMode = c.halfPageMode;
        in.Allocation.Fatc = c.fatc;
        in.Allocation.Dirc = c.dirc;
        in.Allocation.FlashTiming = c.timing;
        // The same even pages as in the first test, with entry 1 equal to 2.
        for (std::size_t i = 0; i < 64; ++i)
            in.Pages.PageList[i] = static_cast<uint8_t>(2 * i);
        in.System.BootBlock = 3000;
        const PageImage page = BuildBootPage(in);
        // On samsung-slc-1g, with 64 pages of 4 sectors, block 3000 starts at sector 3000 x 64 x 4
        // = 768000.
        ASSERT_EQ(drive.WriteSectors(3000u * drive.Flash.PagesPerBlock * drive.Flash.SectorsPerPage, 4, page, true), 1);

        // What the drive starts from before the recovery.
        drive.FlashRegisterCheck = 1 - c.registerCheck;
        // Each value set here differs from the one expected, so a field the recovery skips cannot
        // pass by chance: 0xFF is neither 0x41 nor 0x00, 1 - x turns 0 and 1 round, and the
        // complement makes CopyBack 0x00 where 0xFF is due.
        drive.Flash.SpecialOption2 = 0xFF;
        drive.Flash.FlashOptionT1 = 1 - c.t1;
        drive.Flash.FlashOptionT3 = 1 - c.t3;
        drive.Flash.NoCacheProgram = 1 - c.noCache;
        drive.Flash.TwoPlaneParam = 1 - c.twoPlane;
        drive.Flash.CopyBack = static_cast<uint8_t>(~c.copyBack);
        FormatState& state = drive.State;
        // No row uses page mode 7, so a match with 0 or 2 must come from the boot page.
        state.Sorting.HalfPageMode = 7;
        // Puts the timing, FATC and DIRC back to their defaults, so that they too have to be read
        // from the boot page.
        state.Allocation = AllocationOptions{};
        ASSERT_EQ(FindBootBlock(drive, state.System, state.Sorting, state.Allocation, state.Maps, true), 1);

        EXPECT_EQ(state.System.BootBlock, 3000);
        EXPECT_EQ(state.Sorting.HalfPageMode, c.halfPageMode);
        EXPECT_EQ(state.Allocation.Fatc, c.fatc);
        EXPECT_EQ(state.Allocation.Dirc, c.dirc);
        EXPECT_EQ(state.Allocation.FlashTiming, c.timing);
        EXPECT_EQ(drive.FlashRegisterCheck, c.registerCheck);
        EXPECT_EQ(drive.Flash.SpecialOption2, c.option2);
        EXPECT_EQ(drive.Flash.FlashOptionT1, c.t1);
        EXPECT_EQ(drive.Flash.FlashOptionT3, c.t3);
        EXPECT_EQ(drive.Flash.NoCacheProgram, c.noCache);
        EXPECT_EQ(drive.Flash.TwoPlaneParam, c.twoPlane);
        EXPECT_EQ(drive.Flash.CopyBack, c.copyBack);
        // The list is compared only for half-page rows. For full pages the first test expects the
        // list of every page, whatever the boot page holds.
        if (c.halfPageMode != 0) {
            EXPECT_TRUE(std::equal(in.Pages.PageList.begin(), in.Pages.PageList.begin() + 64,
                                   state.Sorting.TestPageList.begin()));
        }
    }
}

// The whole format is run here, not just the search, because it is the format that turns a missing
// boot block into the error code.
TEST(LastSetting, ABlankDiskHasNoneAndFailsWithCode80)
{
    SimDriveRig rig("samsung-slc-1g");
    CR743Byte& drive = *rig.drive;
    SlotBoard board;
    drive.Display = SlotDisplay(&board, 0);
    // This flash type makes the format depend on an earlier setting. The disk is fresh from its
    // model, so there is no boot sector to find.
    drive.Settings.FlashTypeIndex = kFlashTypeLastMpSetting;
    EXPECT_EQ(drive.Format(), 0);
    EXPECT_EQ(drive.ErrorCode, kResultNoOldSetting);
    EXPECT_NE(rig.log.Text().find("   ### Error: Disk is not formatted, can't get old setting\r\n"), std::string::npos)
        << rig.log.Text();
    // The heading must not appear at all: the recovery has to stop before it reports any setting.
    EXPECT_EQ(rig.log.Text().find("Last MP Setting"), std::string::npos);
}

} // namespace
} // namespace velmira
