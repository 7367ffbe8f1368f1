// The firmware install: the image by controller byte with its patches in order, the
// station's code file, the choice of the two blocks of chip enable 0, the placement of
// the copies in their blocks (read back from the simulated NAND), and the retries.

#include <gtest/gtest.h>

#include <map>

#include "device/scsi_commands.h"
#include "drive/vendor_commands.h"
#include "drive/firmware_image.h"
#include "format/firmware_install.h"
#include "format/sim_drive_rig.h"

namespace velmira {
namespace {

using test::ControllerFill;
using test::SimDriveRig;

// Stands for the content of a maker file: its full size, with the file's fill value in each byte.
// Compared with a built image, it shows which file's bytes landed where.
std::vector<uint8_t> Filled(MakerFile file) { return std::vector<uint8_t>(MakerFileOf(file).size, ControllerFill(file)); }

// The expected image is made by hand: the base file's fill with the row's writes laid over it in
// order. The whole image is compared, so a byte changed outside the listed writes fails too.
// Header text and log are also compared whole, so an extra or reordered message fails.
TEST(FirmwareImage, BuiltInImagesAndTheirPatchesInOrder)
{
    // Where two writes overlap the later one wins, so the order within a row matters.
    struct Write {
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    const auto block = [](uint32_t at, MakerFile f) { return Write{at, Filled(f)}; };
    // Two controller bytes can share an image: 0xA5 takes the A4 file, 0xA3 the A2 and 0xA7 the
    // A6. The three IM values go 0x27 bytes apart, as at 0x580E, 0x5835 and 0x585C, and on 2 CE
    // they land 4 bytes further than on 1 CE. For New-ID the fourth ID byte 0x3E becomes 0x43:
    // 0x30 + 0x10 in the high half and 2 + 1 in the low two bits.
    const struct {
        const char* name;
        uint8_t firmware;
        bool intel, newId, forceCE, twoPlane2;
        uint8_t ces, id32;
        MakerFile image;
        std::vector<Write> writes;  // in the order they land
        // The end of the version follows the last patch applied: 00 for none, 01 for IM, 02 for
        // Force-CE, 03 for New-ID. With all of them it is 02, because Force-CE comes after the
        // other two.
        const char* header;
        std::string log;
    } cases[] = {
        {"A4, Samsung: no patch", 0xA5, false, false, true, true, 1, 15, MakerFile::FirmwareA4, {},
         "Quenwick, USB Product-R390(0xA4), Ver A4.00", ""},
        {"A4, Intel on 2 CE: IM", 0xA4, true, false, false, false, 2, 0x3F, MakerFile::FirmwareA4,
         {block(0x5000, MakerFile::PatchImA2A4At5000), block(0x57F0, MakerFile::PatchImA2A4At57F0),
          {0x5812, {2}}, {0x5839, {3}}, {0x5860, {2}}},
         "Quenwick, USB Product-R390(0xA4), Ver A4.01", "\t>> Enable IM feature setting (2,3,2)\r\n"},
        {"A2, Micron on 1 CE: IM values from ID32", 0xA3, true, false, false, false, 1, 0x2D, MakerFile::FirmwareA2,
         {block(0x5000, MakerFile::PatchImA2A4At5000), block(0x57F0, MakerFile::PatchImA2A4At57F0),
          {0x580E, {1}}, {0x5835, {2}}, {0x585C, {3}}},
         "Quenwick, USB Product-R390(0xA2), Ver A2.01", "\t>> Enable IM feature setting (1,2,3)\r\n"},
        {"A2, Intel with ID32 0: no patch", 0xA2, true, false, false, false, 1, 0, MakerFile::FirmwareA2, {},
         "Quenwick, USB Product-R390(0xA2), Ver A2.00", ""},
        {"A1 has no IM patch", 0xA1, true, false, false, false, 1, 15, MakerFile::FirmwareA1, {},
         "Quenwick, USB Product-R390(0xA1), Ver A1.00", ""},
        {"A6, all four: the Force-CE text stands", 0xA6, true, true, true, true, 4, 0x7F, MakerFile::FirmwareA6,
         {block(0x5000, MakerFile::PatchImA6At5000), block(0x5CA0, MakerFile::PatchImA6At5CA0),
          {0x5CBF, {0}}, {0x5CE6, {7}}, {0x5D0D, {0}},
          block(0x4000, MakerFile::PatchNewIdA6At4000), block(0x4640, MakerFile::PatchNewIdA6At4640),
          {0x464C, {0x2C}}, {0x464F, {0xD5}}, {0x4652, {0x94}}, {0x4655, {(0x30 + 0x10) | (2 + 1)}}, {0x4658, {0x74}},
          block(0x4010, MakerFile::PatchForceCEA6At4010), {0x3A7, {0}}},
         "Quenwick, USB Product-R390(0xA6), Ver A6.02",
         "\t>> Enable IM feature setting (0,7,0)\r\n   >> Enable NewID WorkAround ISP <<\r\n"
         "\t>> 2C-D5-94-3E-74 --> 2C-D5-94-43-74 <<\r\n   >> Enable Force CE ISP code patch <<\r\n"
         "   >> Enable_CEBit6 = 0 <<\r\n"},
        {"A6, New-ID only", 0xA7, false, true, false, false, 1, 15, MakerFile::FirmwareA6,
         {block(0x4000, MakerFile::PatchNewIdA6At4000), block(0x4640, MakerFile::PatchNewIdA6At4640),
          {0x464C, {0x2C}}, {0x464F, {0xD5}}, {0x4652, {0x94}}, {0x4655, {0x43}}, {0x4658, {0x74}}},
         "Quenwick, USB Product-R390(0xA6), Ver A6.03",
         "   >> Enable NewID WorkAround ISP <<\r\n\t>> 2C-D5-94-3E-74 --> 2C-D5-94-43-74 <<\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ControllerFolder folder;
        DriveContext context;
        context.Controller = ControllerData::Load(folder.Path());
        // Option byte 91 supplies the ID32 value behind the IM settings; with 0 the image stays
        // unpatched even on Intel flash.
        context.Options.SetU8(91, c.id32);
        // There is no device behind the drive, so the build has to work from the drive's fields
        // and the loaded controller files.
        CDrive drive(kNoDevice, context);
        StringLog log;
        drive.Log = &log;
        drive.FirmwareVersion = c.firmware;
        drive.Flash.IsIntel = c.intel;
        drive.Flash.NewIdFlash = c.newId;
        drive.Flash.TwoPlaneParam2 = c.twoPlane2;
        drive.Flash.CECount = c.ces;
        // The fourth byte, 0x3E, is the one New-ID rewrites; the other four must reach the image
        // and the log as they are.
        drive.Flash.FlashId = {0x2C, 0xD5, 0x94, 0x3E, 0x74};
        drive.ForceCEEnabled = c.forceCE;

        FirmwareImage built;
        ASSERT_TRUE(BuildFirmwareImage(drive, FirmwarePatchLog::Install, built));
        const FirmwareImage* image = &built;
        std::vector<uint8_t> expected = Filled(c.image);
        for (const Write& w : c.writes)
            std::copy(w.bytes.begin(), w.bytes.end(), expected.begin() + w.at);
        EXPECT_EQ(image->Bytes, expected);
        EXPECT_EQ(image->HeaderText, c.header);
        EXPECT_EQ(log.Text(), c.log);
    }
}

// A controller byte without an image and an image file that is missing both give false and a log
// line that names the cause. Between the two, the SortingStage argument changes how the IM message
// is worded, and the exact text is compared.
TEST(FirmwareImage, NoImageForAnotherControllerAndTheSortingStageWording)
{
    test::ControllerFolder folder;
    DriveContext context;
    context.Controller = ControllerData::Load(folder.Path());
    context.Options.SetU8(91, 1);
    CDrive drive(kNoDevice, context);
    StringLog log;
    drive.Log = &log;
    drive.FirmwareVersion = 0xAA;
    FirmwareImage image;
    EXPECT_FALSE(BuildFirmwareImage(drive, FirmwarePatchLog::Install, image));
    EXPECT_EQ(log.Text(), "### Err: no ISP code for this ASIC=0xAA\r\n");

    log.Clear();
    drive.FirmwareVersion = 0xA6;
    // The IM patch is reached through IsMicron here, where the table above sets IsIntel. Option
    // byte 91 is 1, which gives the values 1, 0, 0.
    drive.Flash.IsMicron = 1;
    drive.Flash.CECount = 1;
    ASSERT_TRUE(BuildFirmwareImage(drive, FirmwarePatchLog::SortingStage, image));
    EXPECT_EQ(log.Text(), "   >>> Enable IM feature setting (1,0,0)\r\n");

    folder.Remove("firmware-a6.bin");
    context.Controller = ControllerData::Load(folder.Path());
    // The folder is loaded again after the removal and a second drive is built on the result, so
    // the missing file shows as a false return from the build, not as a failure of Load.
    CDrive without(kNoDevice, context);
    without.Log = &log;
    without.FirmwareVersion = 0xA6;
    log.Clear();
    EXPECT_FALSE(BuildFirmwareImage(without, FirmwarePatchLog::Install, image));
    EXPECT_NE(log.Text().find("firmware-a6.bin is missing"), std::string::npos) << log.Text();
}

// A code file is read in steps of 32768 bytes, each landing at the start of the same buffer. A
// short second read therefore leaves the tail of the first in place, and a short first read leaves
// zeros behind it.
TEST(FirmwareImage, CodeFileOfAnySize)
{
    test::TempDir dir;
    std::string bytes(40000, 0);
    // The i / 256 term keeps the pattern from repeating every 256 bytes. Without it byte 32768
    // would equal byte 0 and the second read would look like the first; with it they are 128 and
    // 0.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    // Each call writes isp.bin again with the first size bytes and loads it. For a code file the
    // header text is the file's path, checked here at each size.
    const auto image = [&](std::size_t size) {
        std::string error;
        FirmwareImage loaded;
        EXPECT_TRUE(LoadFirmwareFile(dir.Write("isp.bin", bytes.substr(0, size)), loaded, error)) << error;
        EXPECT_EQ(loaded.HeaderText, (dir / "isp.bin").string());
        return loaded.Bytes;
    };
    const auto fileBytes = [&](std::size_t from, std::size_t to) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
    };

    EXPECT_EQ(image(32768), fileBytes(0, 32768)) << "used whole";
    std::vector<uint8_t> expected = fileBytes(32768, 40000);  // the second read lands at the start
    // The second read brings 40000 - 32768 = 7232 bytes, so from offset 7232 on the image still
    // holds the first read. Both parts together are 32768 bytes again.
    const auto kept = fileBytes(7232, 32768);
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(image(40000), expected);
    std::vector<uint8_t> shortFile = fileBytes(0, 100);
    shortFile.resize(32768, 0);
    EXPECT_EQ(image(100), shortFile);

    std::string error;
    FirmwareImage none;
    EXPECT_FALSE(LoadFirmwareFile(dir / "absent.bin", none, error));
    EXPECT_FALSE(error.empty());
    // A folder does exist, so a test for existence alone would let it through.
    EXPECT_FALSE(LoadFirmwareFile(dir.path(), none, error)) << "a folder is refused";
}

// The first block is the lowest usable multiple of 4 from 4 up, the second the highest usable
// block with the same remainder by 4. In the first row 63 and 61 leave 3 and 1, so 60 is taken,
// and block 0 is passed over although it is usable.
TEST(FirmwareBlocks, ChoiceOnChipEnableZero)
{
    const struct {
        const char* name;
        uint8_t firmware;
        std::vector<uint32_t> usable;  // of blocks 0..63 of CE 0 (CE 1 all usable)
        // Bit 0 decides whether one copy is enough. Blocks 8 and 9 leave different remainders, so
        // only 8 fits: the result is 1 with the bit clear and 0 with it set.
        uint8_t specialOption3;
        int result;
        uint16_t first, second;
        const char* log;
    } cases[] = {
        {"lowest multiple of 4 from 4, highest with its remainder", 0xA4, {0, 4, 5, 8, 60, 61, 63}, 0, 1, 4, 60,
         "   ISP block = 0004,003C\r\n"},
        {"another remainder when 4, 8, ... are all bad", 0xA6, {2, 6, 62, 63}, 1, 1, 2, 62,
         "   ISP block = 0002,003E\r\n"},
        {"blocks 0..3 only on 0xA6 and later", 0xA5, {1, 2, 6, 62, 63}, 0, 0, kNoBlock, kNoBlock,
         "No GOOD block on CE-0 for ISP code(1)\r\n"},
        {"one copy without option bit 0", 0xA4, {8, 9}, 0, 1, 8, kNoBlock, "   ISP block = 0008,FFFF\r\n"},
        {"two copies required with option bit 0", 0xA4, {8, 9}, 1, 0, 8, kNoBlock,
         "   ### Err: No GOOD block on CE-0 for ISP code(2-FFFF)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDrive drive(kNoDevice, DriveContext{});
        StringLog log;
        drive.Log = &log;
        drive.FirmwareVersion = c.firmware;
        drive.Flash.BlocksPerCE = {64, 64};
        drive.Flash.SpecialOption3 = c.specialOption3;
        BlockMaps maps;
        for (uint32_t b : c.usable)
            MarkBlockUsable(maps.GoodBlockMap, b);
        // Chip enable 1 is all good and holds higher multiples of 4, such as 124, so a search
        // running past block 63 would pick one of them and fail the row.
        for (uint32_t b = 64; b < 128; ++b)
            MarkBlockUsable(maps.GoodBlockMap, b);
        // The count has to start in step with the map, since the choice lowers it for the blocks
        // it takes.
        drive.Flash.GoodBlocks = static_cast<uint32_t>(c.usable.size()) + 64;
        // Both start at 0, so a kNoBlock in the results must have been written by the call.
        uint16_t first = 0, second = 0;
        EXPECT_EQ(ChooseFirmwareBlocks(drive, maps, first, second), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(log.Text(), c.log);
        // A block found leaves the map and the count even when the choice fails. With 8 and 9
        // usable and option bit 0 set the result is 0, yet block 8 is gone and the count drops
        // from 66 to 65.
        uint32_t taken = 0;
        for (uint16_t b : {first, second})
            if (b != kNoBlock) {
                EXPECT_FALSE(BlockUsable(maps.GoodBlockMap, b)) << "taken out of the map";
                ++taken;
            }
        EXPECT_EQ(drive.Flash.GoodBlocks, c.usable.size() + 64 - taken);
    }
}

// The copies as the NAND holds them: the header page at k, image page i at N (i + 16) + k.
void ExpectCopy(SimDriveRig& rig, uint32_t block, uint32_t k, uint32_t n, const FirmwareImage& image)
{
    const auto [header, headerSpare] = rig.Page(block, k);
    // Behind the text the header page must be zero, not the 0xFF of erased flash.
    std::vector<uint8_t> expectedHeader(2048, 0);
    std::copy(image.HeaderText.begin(), image.HeaderText.end(), expectedHeader.begin());
    EXPECT_EQ(header, expectedHeader) << "block " << block;
    EXPECT_EQ(headerSpare[0], 117);
    EXPECT_EQ(headerSpare[2], 0xF0);
    for (uint32_t i = 0; i < 16; ++i) {
        // With k 1 and N 2, image page 0 is on page 2 x 16 + 1 = 33 and image page 15 on 63, the
        // last of a 64-page block. With k 3 and N 4 they run from 67 to 127 of 128.
        const auto [data, spare] = rig.Page(block, n * (i + 16) + k);
        const auto want = image.Page(i);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), data.begin())) << "block " << block << " image page " << i;
        EXPECT_EQ(spare[0], 117);
    }
}

TEST(FirmwareInstall, PlacementByPageModeReadBackFromTheNand)
{
    const struct {
        const char* model;
        uint32_t halfPageMode, firstListPage;
        uint32_t k, n;
        // The highest multiple of 4 on the disk: 8192 - 4 = 8188 or 4096 - 4 = 4092.
        uint16_t second;
    } cases[] = {
        {"samsung-slc-1g", 0, 0, 1, 2, 8188},   // 64 pages: k 1, N 2
        {"hynix-mlc-1g", 0, 0, 3, 4, 4092},     // 128 pages: k 3, N 4
        {"hynix-mlc-1g", 2, 1, 1, 4, 4092},     // half pages: k = first list page
        {"hynix-mlc-1g", 4, 0, 2, 4, 4092},
        // k 2 with N 2 would put image page 15 on page 64, past the block's end.
        {"samsung-slc-1g", 4, 0, 1, 2, 8188},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " page mode " + std::to_string(c.halfPageMode));
        SimDriveRig rig(c.model);
        FormatState& state = rig.drive->State;
        // With 0 here the install would return 0 without choosing any block.
        state.Allocation.NotR733A2Base = 1;
        state.Sorting.HalfPageMode = c.halfPageMode;
        state.Pages.FirstListPage = c.firstListPage;
        FormatSettings settings;
        settings.Card.DoubleCheckISP = 1;
        uint16_t first = 0, second = 0;
        ASSERT_EQ(InstallFirmware(*rig.drive, state, settings, first, second), 0) << rig.log.Text();
        EXPECT_EQ(first, 4);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(state.System.IspBlocks, (std::array<uint16_t, 2>{first, second}));
        EXPECT_EQ(state.System.IspCopyIndex, c.k);
        EXPECT_EQ(state.System.IspCopyStride, c.n);
        FirmwareImage image;
        // The image is built again from the same drive, so this test is about where the pages lie;
        // what is in them is covered by the image tests.
        ASSERT_TRUE(BuildFirmwareImage(*rig.drive, FirmwarePatchLog::Install, image));
        ExpectCopy(rig, first, c.k, c.n, image);
        ExpectCopy(rig, second, c.k, c.n, image);
    }
}

// Attempt 0 gives up blocks 4 and 8188, and attempt 1 succeeds on the next pair inwards, 4 + 4 = 8
// and 8188 - 4 = 8184.
TEST(FirmwareInstall, FailedAttemptsTakeNewBlocksAndMoveTheCopies)
{
    SimDriveRig rig("samsung-slc-1g");
    FormatState& state = rig.drive->State;
    state.Allocation.NotR733A2Base = 1;
    // The first three attempts' first writes fail: each attempt writes 34 pages.
    const uint32_t writeKind = sim::CommandKind(WriteSectorsCdb(0, 4, true));
    // A single failed page is enough to give up both blocks of the attempt.
    rig.disk->FailNext(writeKind, 1);
    uint16_t first = 0, second = 0;
    const uint32_t savedBefore = state.Maps.SavedGoodBlocks;
    ASSERT_EQ(InstallFirmware(*rig.drive, state, FormatSettings{}, first, second), 0);
    EXPECT_NE(rig.log.Text().find("\t### Err: ISP code install fail(0004:1).\r\n"), std::string::npos)
        << rig.log.Text();
    EXPECT_EQ(first, 8) << "the next attempt takes new blocks";
    EXPECT_EQ(second, 8184);
    EXPECT_FALSE(BlockUsable(state.Maps.SavedBlockMap, 4)) << "a failed attempt's blocks leave the saved map";
    EXPECT_FALSE(BlockUsable(state.Maps.SavedBlockMap, 8188));
    // Just the failed pair is counted off. Blocks 8 and 8184, which hold the copies, do not lower
    // the saved count.
    EXPECT_EQ(state.Maps.SavedGoodBlocks, savedBefore - 2);
    EXPECT_EQ(state.System.IspCopyIndex, 1u) << "attempt 1 keeps the placement";
}

TEST(FirmwareInstall, LaterAttemptsShiftTheCopiesAndTwentyFailuresEnd)
{
    const uint32_t writeKind = sim::CommandKind(WriteSectorsCdb(0, 4, true));
    constexpr int kWritesPerAttempt = 2 * 17;  // two copies of a header and 16 image pages
    {
        SimDriveRig rig("samsung-slc-1g");
        FormatState& state = rig.drive->State;
        state.Allocation.NotR733A2Base = 1;
        // 3 x 34 = 102 failures end with attempt 2 because an attempt goes on through all its
        // pages after a failed one. If it stopped at the first failure, they would last far beyond
        // attempt 3 and other blocks would be chosen.
        rig.disk->FailNext(writeKind, 3 * kWritesPerAttempt);
        uint16_t first = 0, second = 0;
        ASSERT_EQ(InstallFirmware(*rig.drive, state, FormatSettings{}, first, second), 0);
        EXPECT_EQ(first, 16) << "attempt 3 on its own blocks";
        EXPECT_EQ(second, 8176);
        EXPECT_EQ(state.System.IspCopyIndex, 0u) << "attempt 3: k = 1 + 2 - 3";
        FirmwareImage image;
        ASSERT_TRUE(BuildFirmwareImage(*rig.drive, FirmwarePatchLog::Install, image));
        // With k 0 the header is on page 0 and the image on the even pages 32 to 62.
        ExpectCopy(rig, first, 0, 2, image);
    }
    SimDriveRig failing("samsung-slc-1g");
    failing.drive->State.Allocation.NotR733A2Base = 1;
    // Twenty attempts use at most 20 x 34 = 680 failures, so no write succeeds.
    failing.disk->FailNext(writeKind, 1000000);
    uint16_t first = 0, second = 0;
    EXPECT_EQ(InstallFirmware(*failing.drive, failing.drive->State, FormatSettings{}, first, second), 60);
    EXPECT_EQ(first, kNoBlock);
    EXPECT_EQ(failing.drive->State.System.IspBlocks[0], kNoBlock);
    // Counts over all the commands the disk received. Both blocks of an attempt are erased
    // although its writes fail.
    std::size_t erases = 0;
    for (const auto& record : failing.disk->Commands())
        erases += sim::CommandKind(record.cdb) == sim::CommandKind(EraseBlockCdb(0));
    EXPECT_EQ(erases, 40u) << "twenty attempts of two copies";
}

TEST(FirmwareInstall, NothingOnTheA0AndAClearFailureForAMissingCodeFile)
{
    SimDriveRig rig("samsung-slc-1g");
    FormatState& state = rig.drive->State;
    uint16_t first = 0, second = 0;
    state.Allocation.NotR733A2Base = 0;
    // The 0 here means there was nothing to do. A caller tells it from a finished install by the
    // kNoBlock in both results.
    EXPECT_EQ(InstallFirmware(*rig.drive, state, FormatSettings{}, first, second), 0);
    EXPECT_EQ(first, kNoBlock);
    EXPECT_EQ(second, kNoBlock);
    EXPECT_EQ(state.System.IspBlocks[0], kNoBlock);

    state.Allocation.NotR733A2Base = 1;
    FormatSettings settings;
    settings.Card.FirmwareCodeFile = "/nonexistent/ISP.BIN";
    // The code is the same 60 as after twenty failed attempts, so the log line is what tells the
    // two causes apart.
    EXPECT_EQ(InstallFirmware(*rig.drive, state, settings, first, second), 60);
    EXPECT_NE(rig.log.Text().find("### Could not open ISP file:/nonexistent/ISP.BIN ###"), std::string::npos)
        << rig.log.Text();
}

} // namespace
} // namespace velmira
