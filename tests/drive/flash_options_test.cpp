// The maker rules after identification and the option resolution before block
// allocation: the flags they set and the lines they log.

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "drive_test_support.h"

namespace velmira {
namespace {

using test::FakeController;
using test::TransportScope;

// Runs chip identification and then option resolution on a fake controller, and compares the flash
// flags and the log text they leave. Identify sets up the chips, builds a new drive on them and
// splits the log: the lines after the last chip line go to after_, and log_ is emptied, so a later
// ResolveFlashOptions call writes its lines alone into log_. Controller data and station options
// live in the fixture, so within one test they carry over from one Identify call to the next, and
// later cases build on earlier ones.
class FlashOptions : public ::testing::Test {
protected:
    FlashOptions() : controller_(std::make_shared<FakeController>()), scope_(test::MakeControllerTransport(controller_))
    {
        context_.ForceCE = false;
    }

    // Identifies `ces` chips with the given ID on a controller with firmware `fw`;
    // the log then holds only what came after the chip lines.
    std::unique_ptr<CDrive> Identify(uint8_t fw, std::array<uint8_t, 5> id, int ces = 1)
    {
        // Set before the drive is built, because the constructor already reads the firmware byte.
        controller_->firmware = fw;
        for (int i = 0; i < ces; ++i)
            controller_->SetChip(i, {id[0], id[1], id[2], id[3], id[4]});
        auto drive = std::make_unique<CDrive>(1, context_);
        drive->Log = &log_;
        EXPECT_EQ(drive->IdentifyFlash(), 1);
        const std::string& text = log_.Text();
        const std::size_t lastChip = text.rfind("   CE-");
        const std::size_t end = lastChip == std::string::npos ? std::string::npos : text.find("\r\n", lastChip);
        // The 2 skips the CR LF that ends the chip line. Without a chip line, or without its line
        // end, the whole text is kept, so the surprise shows up in the comparison.
        after_ = end == std::string::npos ? text : text.substr(end + 2);
        log_.Clear();
        return drive;
    }

    void SetOption(std::size_t offset, uint32_t value) { context_.Options.SetU32(offset, value); }

    std::shared_ptr<FakeController> controller_;
    TransportScope scope_;
    test::FastClockScope clock_;
    DriveContext context_;
    StringLog log_;
    std::string after_;  // the maker-rule lines of the last identification
};

TEST_F(FlashOptions, MakerRules)
{
    // In the Samsung rows the log names the features and the flags repeat them: CP goes with
    // NoCacheProgram 0, MP with TwoPlaneParam 1 and CB with CopyBack 0xFF. The 2 Gbit Toshiba ID
    // appears twice, at firmware 0xA6 and 0x71, to show that below 0x72 the same chip gets no log
    // line and keeps SlcStyleAllocation 0.
    const struct {
        const char* name;
        uint8_t fw;
        std::array<uint8_t, 5> id;
        std::string log;
        uint8_t copyBack;
        // NoCacheProgram is negative, 1 where cache program is off. The two Micron MLC rows differ
        // only in the third ID byte, 0x94 against 0x14: with bit 7 clear the flag goes from 0 to
        // 1.
        uint32_t noCacheProgram, twoPlane, slcStyle, t1, t3, no05e0;
    } cases[] = {
        {"Samsung SLC two-plane", 0xA6, {0xEC, 0xD3, 0x51, 0x95, 0x58}, "   Samsung Flash:MP,CB,\r\n", 0xFF, 1, 1, 0, 0, 0, 0},
        {"Samsung MLC", 0xA6, {0xEC, 0xD5, 0x14, 0x25, 0x44}, "   Samsung Flash:MLC,MP,\r\n", 0, 1, 1, 0, 0, 0, 0},
        {"Samsung with cache program", 0xA6, {0xEC, 0xDA, 0xC0, 0x15, 0x44}, "   Samsung Flash:CP,CB,\r\n", 0xFF, 0, 0, 1, 0, 0, 0},
        {"Samsung without a third byte", 0xA6, {0xEC, 0xD3, 0xFF, 0x95, 0x58}, "   Samsung Flash:CP,CB,\r\n", 0xFF, 0, 0, 1, 0, 0, 0},
        {"Toshiba 70 nm", 0xA6, {0x98, 0xDC, 0x84, 0xA5, 0x56}, "   Toshiba 70nm Flash\r\n", 0xFF, 0, 0, 0, 1, 1, 0},
        {"Toshiba 2 Gbit SLC ABL", 0xA6, {0x98, 0xDA, 0x80, 0x95, 0x50}, "   Toshiba 2Gb SLC-ABL flash.(64)\r\n", 0, 0, 0, 1, 0, 0, 0},
        {"Toshiba 2 Gbit SLC ABL needs 0x72", 0x71, {0x98, 0xDA, 0x80, 0x95, 0x50}, "", 0xFF, 0, 0, 0, 0, 0, 0},
        {"Hynix MLC", 0xA6, {0xAD, 0xDC, 0x84, 0x25, 0xAD},
         "   Hynix Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n", 0, 1, 0, 0, 0, 0, 1},
        {"ST 2 Gbit 0x80", 0xA6, {0x20, 0xDA, 0x80, 0x15, 0x00}, "   ST Flash\r\n", 0, 0, 0, 0, 0, 0, 0},
        {"ST 2 Gbit other", 0xA6, {0x20, 0xDA, 0x10, 0x15, 0x00}, "   ST Flash\r\n", 0xFF, 0, 0, 0, 0, 0, 0},
        {"ST MLC takes the Hynix rule", 0xA6, {0x20, 0xDC, 0x84, 0x25, 0x00},
         "   ST Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n", 0, 1, 0, 0, 0, 0, 1},
        {"Micron MLC", 0xA6, {0x2C, 0xD3, 0x94, 0xA5, 0x64},
         "   Intel/Micron Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n", 0, 0, 0, 0, 0, 0, 1},
        {"Micron MLC without cache program", 0xA6, {0x2C, 0xD3, 0x14, 0xA5, 0x64},
         "   Intel/Micron Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n", 0, 1, 0, 0, 0, 0, 1},
        {"Intel with cache program", 0xA6, {0x89, 0xDC, 0x80, 0x95, 0x00}, "   Intel/Micron Flash\r\n", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto drive = Identify(c.fw, c.id);
        const FlashParams& f = drive->Flash;
        EXPECT_EQ(after_, c.log) << c.name;
        EXPECT_EQ(f.CopyBack, c.copyBack) << c.name;
        EXPECT_EQ(f.NoCacheProgram, c.noCacheProgram) << c.name;
        EXPECT_EQ(f.TwoPlaneParam, c.twoPlane) << c.name;
        EXPECT_EQ(f.SlcStyleAllocation, c.slcStyle) << c.name;
        EXPECT_EQ(f.FlashOptionT1, c.t1) << c.name;
        EXPECT_EQ(f.FlashOptionT3, c.t3) << c.name;
        EXPECT_EQ(f.No05E0, c.no05e0) << c.name;
    }
}

TEST_F(FlashOptions, ToshibaAblFromTheExtendedInformation)
{
    const std::array<uint8_t, 5> mlc{0x98, 0xD5, 0x94, 0x25, 0x00};
    // No ABL bit: only the plane code is taken.
    controller_->extInfo[6] = 0x02;
    // Two chips, because the extended information has eight bytes for each chip enable and a later
    // step changes those of the second.
    auto drive = Identify(0xA6, mlc, 2);
    EXPECT_EQ(after_, "");
    EXPECT_EQ(drive->Flash.AblFlash, 0u);
    EXPECT_EQ(drive->Flash.ToshibaPlaneCode, 2u);

    controller_->extInfo[7] = 0x08;
    drive = Identify(0xA6, mlc, 2);
    EXPECT_EQ(after_, "   Toshiba ABL flash(128).\r\n");
    EXPECT_EQ(drive->Flash.AblFlash, 1u);
    EXPECT_EQ(drive->Flash.NoCacheProgram, 1u) << "no valid extended information";
    EXPECT_EQ(drive->Flash.CopyBack, 0);

    // Chip enable 1 is the 1 Gbit part.
    controller_->extInfo[8 + 6] = 0xF1;
    // With the signature the extended information counts as valid, which is why NoCacheProgram is
    // 0 below and was 1 in the step before.
    controller_->SetSignature(0xAA, 0x55);
    drive = Identify(0xA6, mlc, 2);
    EXPECT_EQ(after_, "   Toshiba 1Gb ABL flash.(64)\r\n");
    EXPECT_EQ(drive->Flash.Abl1Gb, 1u);
    // The 1 Gbit case replaces the general one: Abl1Gb is set and AblFlash stays 0, although byte
    // 7 still has its 0x08.
    EXPECT_EQ(drive->Flash.AblFlash, 0u);
    EXPECT_EQ(drive->Flash.BlocksPerCE[1], 1024);
    EXPECT_EQ(drive->Flash.ExtInfoValid, 1u);
    EXPECT_EQ(drive->Flash.NoCacheProgram, 0u);

    // A plane byte of 0xFF gives plane code 1; below 0x72 nothing of this applies.
    controller_->extInfo[6] = 0xFF;
    drive = Identify(0xA6, mlc, 2);
    EXPECT_EQ(drive->Flash.ToshibaPlaneCode, 1u);
    // At 0xA6 this would give code 3, so the 1 expected at 0x71 shows that the byte is not used
    // there.
    controller_->extInfo[6] = 0x03;
    drive = Identify(0x71, mlc, 2);
    EXPECT_EQ(drive->Flash.ToshibaPlaneCode, 1u);
    EXPECT_EQ(drive->Flash.Abl1Gb, 0u);
}

TEST_F(FlashOptions, ExtendedInformationValidity)
{
    const std::array<uint8_t, 5> id{0xEC, 0xD3, 0x51, 0x95, 0x58};
    // Covers both conditions at their edges: the two signature bytes count only in the order 0xAA,
    // 0x55, and firmware 0x71 is the lowest one tried that accepts them, 0x70 being refused.
    const struct {
        uint8_t fw, b48, b49;
        uint32_t valid;
    } cases[] = {{0xA6, 0xAA, 0x55, 1}, {0xA6, 0x55, 0xAA, 0}, {0x71, 0xAA, 0x55, 1}, {0x70, 0xAA, 0x55, 0}};
    for (const auto& c : cases) {
        controller_->SetSignature(c.b48, c.b49);
        EXPECT_EQ(Identify(c.fw, id)->Flash.ExtInfoValid, c.valid) << std::hex << int(c.fw) << " " << int(c.b48);
    }
}

TEST_F(FlashOptions, StationOptionId16OverridesTheToshibaBits)
{
    // 0xD0 has bits 7, 6 and 4 set. Bit 7 switches the override on, and of the three bits below it
    // only the middle one, bit 5, is clear, which leaves T2 at 0.
    SetOption(FeatureOptions::kId16, 0xD0);
    auto drive = Identify(0xA6, {0x98, 0xDC, 0x84, 0xA5, 0x56});
    EXPECT_EQ(drive->Flash.FlashOptionT1, 1u);
    EXPECT_EQ(drive->Flash.FlashOptionT2, 0u);
    EXPECT_EQ(drive->Flash.FlashOptionT3, 1u);
    SetOption(FeatureOptions::kId16, 0x70);  // bit 7 clear: the maker rules stand
    drive = Identify(0xA6, {0xEC, 0xD3, 0x51, 0x95, 0x58});
    EXPECT_EQ(drive->Flash.FlashOptionT1 + drive->Flash.FlashOptionT2 + drive->Flash.FlashOptionT3, 0u);
}

TEST_F(FlashOptions, DetailLogShowsTheFirstChipId)
{
    context_.DetailLogLevel = 1;
    Identify(0xA6, {0xEC, 0xD3, 0x51, 0x95, 0x58});
    EXPECT_EQ(after_, "   Flash ID:EC-D3-51-95-58\r\n   Samsung Flash:MP,CB,\r\n");
}

TEST_F(FlashOptions, Resolution)
{
    // The first two rows differ only in special3, 0x04 against 0x00, and the second number of the
    // 2-Plane line drops from 1 to 0. The third keeps 0x04 but has device code 0xDC in place of
    // 0xDA: its two low bits are 00 instead of 10, and the number is 0 again.
    const struct {
        const char* name;
        uint8_t fw;
        std::array<uint8_t, 5> id;
        uint8_t special3;
        std::string lines;  // before the PreFormat line
    } cases[] = {
        {"R733A2 Hynix with a device-code low bit, plane option on", 0xA2, {0xAD, 0xDA, 0x10, 0x15, 0x00}, 0x04,
         "   Hynix Flash\r\n   Activate R733A2-Hynix and others workaround\r\n   Activate R733A+Hynix workaround\r\n"
         "   parameter 2-Plane = 1,1\r\n"},
        {"the same with the plane option off", 0xA2, {0xAD, 0xDA, 0x10, 0x15, 0x00}, 0x00,
         "   Hynix Flash\r\n   Activate R733A2-Hynix and others workaround\r\n   Activate R733A+Hynix workaround\r\n"
         "   parameter 2-Plane = 1,0\r\n"},
        {"R733A2 Hynix without the low bits", 0xA2, {0xAD, 0xDC, 0x10, 0x15, 0x00}, 0x04,
         "   Hynix Flash\r\n   Activate R733A2-Hynix and others workaround\r\n   Activate R733A+Hynix workaround\r\n"
         "   parameter 2-Plane = 1,0\r\n"},
        {"R733A2 Samsung", 0xA1, {0xEC, 0xDA, 0xC0, 0x15, 0x44}, 0x04,
         "   Samsung Flash:CP,CB,\r\n   Activate R733A2-Samsung workaround\r\n   parameter 2-Plane = 1,0\r\n"},
        {"R733A2 Intel", 0xA3, {0x89, 0xDC, 0x80, 0x95, 0x00}, 0x04,
         "   Intel/Micron Flash\r\n   Activate R733A2-Intel/Micron workaround\r\n   parameter 2-Plane = 1,0\r\n"},
        {"R733A2 Micron with two-die interleave", 0xA3, {0x2C, 0xDC, 0xC1, 0x95, 0x00}, 0x04,
         "   Intel/Micron Flash\r\n   parameter 2-Plane = 0,1\r\n"},
        {"later Micron", 0xA6, {0x2C, 0xDC, 0x80, 0x95, 0x00}, 0x04,
         "   Intel/Micron Flash\r\n   Activate R733+Intel/Micron workaround\r\n   parameter 2-Plane = 1,1\r\n"},
        {"R733A2 Toshiba has no workaround", 0xA2, {0x98, 0xDA, 0x10, 0x15, 0x00}, 0x04, "   parameter 2-Plane = 0,1\r\n"},
        {"later Samsung keeps its own two-plane flag", 0xA6, {0xEC, 0xD3, 0x51, 0x95, 0x58}, 0x04,
         "   Samsung Flash:MP,CB,\r\n   parameter 2-Plane = 1,1\r\n"},
    };
    for (const auto& c : cases) {
        auto drive = Identify(c.fw, c.id);
        drive->Flash.SpecialOption3 = c.special3;
        drive->ResolveFlashOptions();
        // Identify emptied log_, so joining the two parts gives the maker lines and the resolution
        // lines in order and without repeats.
        const std::string full = after_ + log_.Text();
        const std::size_t pre = full.find("   PreFormat Option=");
        ASSERT_NE(pre, std::string::npos) << c.name;
        EXPECT_EQ(full.substr(0, pre), c.lines) << c.name;
    }
}

TEST_F(FlashOptions, ResolutionFlagsAndThePreFormatLine)
{
    // The eight numbers after ID in the expected line are options 13 to 20 in order. Those not set
    // here are 0, and option 15 is printed in hexadecimal, 0x81 as 81.
    SetOption(FeatureOptions::kId13, 1);
    SetOption(FeatureOptions::kId14, 255);
    SetOption(FeatureOptions::kId15, 0x81);
    SetOption(FeatureOptions::kId17, 1);
    SetOption(FeatureOptions::kId20, 5);
    auto drive = Identify(0xA6, {0xEC, 0xD3, 0x51, 0x95, 0x58}, 2);
    drive->Flash.SpecialOption2 = 0x04;
    drive->Flash.SpecialOption3 = 0x04;
    drive->ResolveFlashOptions();
    EXPECT_EQ(log_.Text(), "   parameter 2-Plane = 1,1\r\n   PreFormat Option=ID1,255,81,0,1,0,0,5-S101-T0000\r\n");
    EXPECT_EQ(drive->Flash.HalfCEBlocks, 4096) << "half of the last chip enable";
    EXPECT_EQ(drive->Flash.MlcLayout, 0);

    log_.Clear();
    drive->Flash.SpecialOption2 = 0x08;
    drive->Flash.NewIdFlash = 1;
    // Put to 0 beforehand, so that the 1 expected at the end can only come from the forcing.
    drive->Flash.NoCacheProgram = 0;
    drive->Flash.CopyBack = 0xFF;
    drive->ResolveFlashOptions();
    EXPECT_EQ(log_.Text(), "   parameter 2-Plane = 1,1\r\n   >>> NewID: Force All Samsung Option OFF <<<\r\n"
                           "   PreFormat Option=ID1,255,81,0,1,0,0,5-S000-T0000\r\n");
    // The 2-Plane line comes before the forcing line and still shows 1,1; the flag itself ends at
    // 0, and S101 turns into S000.
    EXPECT_EQ(drive->Flash.TwoPlaneParam, 0u);
    EXPECT_EQ(drive->Flash.NoCacheProgram, 1u);
}

TEST_F(FlashOptions, ToshibaWithThePlaneOptionKeepsItsMlcLayout)
{
    auto drive = Identify(0xA6, {0x98, 0xD5, 0x94, 0x25, 0x00});
    ASSERT_EQ(drive->Flash.MlcLayout, 1);
    drive->Flash.SpecialOption3 = 0x04;
    drive->ResolveFlashOptions();
    EXPECT_EQ(drive->Flash.MlcLayout, 1);
    EXPECT_EQ(drive->Flash.HalfCEBlocks, 0);
    // The option-off pass comes second on the same drive because it clears MlcLayout, which the
    // first pass needs to find at 1.
    drive->Flash.SpecialOption3 = 0x00;
    drive->ResolveFlashOptions();
    EXPECT_EQ(drive->Flash.MlcLayout, 0);
    EXPECT_EQ(drive->Flash.HalfCEBlocks, drive->Flash.ChipBlocks / 2);
}

} // namespace
} // namespace velmira
