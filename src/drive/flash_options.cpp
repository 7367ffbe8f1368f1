// The maker rules that follow identification (copy back, cache program, two-plane
// and the Toshiba options) and the option resolution before block allocation.

#include "drive/drive.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

bool In(uint8_t v, std::initializer_list<uint8_t> set)
{
    for (uint8_t s : set)
        if (v == s)
            return true;
    return false;
}

} // namespace

// Called by IdentifyFlash once the chip loop has set Mlc and PagesPerBlock. The rules run from
// general to specific and later ones overwrite earlier ones, so their order is part of the result.
void CDrive::DecodeMakerRules(const std::array<uint8_t, 5>& id)
{
    FlashParams& f = Flash;
    const uint8_t fw = FirmwareVersion;
    const uint8_t b1 = id[0], b2 = id[1], b3 = id[2], b5 = id[4];

    // Zeroed first, so any byte the read does not fill counts as 0 in the tests below.
    std::array<uint8_t, 512> ext{};
    ReadFlashExtInfo(ext);
    if (context_.DetailLogLevel != 0)
        LogPrintf("   Flash ID:%02X-%02X-%02X-%02X-%02X\r\n", id[0], id[1], id[2], id[3], id[4]);

    f.CopyBack = 0xFF;
    f.TwoPlaneParam = 0;
    f.NoCacheProgram = 0;
    f.FlashOptionT1 = 0;
    f.FlashOptionT2 = 0;
    f.FlashOptionT3 = 0;
    f.AblFlash = 0;
    f.Abl1Gb = 0;
    f.ToshibaPlaneCode = 1;
    // Offset 48 is just past the eight six-byte entries. The marker there is AA 55, the reverse of
    // the 55 AA that ends the entry list, and a table filled with 0xFF after failed reads does not
    // match it.
    f.ExtInfoValid = (fw > 0x70 && idTable_[48] == 0xAA && idTable_[49] == 0x55) ? 1 : 0;

    // Toshiba ABL parts (MLC).
    if (fw >= 0x72 && b1 == 0x98 && f.Mlc) {
        if (ext[7] & 0x08) {
            f.AblFlash = 1;
            for (std::size_t ce = 0; ce < static_cast<std::size_t>(kMaxChipEnables); ++ce) {
                // The extended data holds one eight-byte record per chip enable, and byte 6 of
                // each is tested. One match is enough to turn AblFlash off again and set 64 pages
                // per block for the whole flash.
                if (ext[ce * 8 + 6] == 0xF1) {
                    f.Abl1Gb = 1;
                    f.BlocksPerCE[ce] = 1024;
                    f.AblFlash = 0;
                    f.PagesPerBlock = 64;
                }
            }
            if (f.Abl1Gb)
                LogPrintf("   Toshiba 1Gb ABL flash.(%d)\r\n", f.PagesPerBlock);
            else
                LogPrintf("   Toshiba ABL flash(%d).\r\n", f.PagesPerBlock);
            f.NoCacheProgram = f.ExtInfoValid != 1 ? 1 : 0;
            f.CopyBack = 0;
            f.SlcStyleAllocation = 0;
        }
        // 0xFF counts as code 1; any other value gives its low two bits, so 0xF2 gives 2. This is
        // set whether or not the ABL bit was found.
        f.ToshibaPlaneCode = ext[6] == 0xFF ? 1 : (ext[6] & 3);
    }

    // Toshiba 2 Gbit SLC ABL.
    if (fw >= 0x72 && !f.Mlc && id == std::array<uint8_t, 5>{0x98, 0xDA, 0x80, 0x95, 0x50}) {
        LogPrintf("   Toshiba 2Gb SLC-ABL flash.(%d)\r\n", f.PagesPerBlock);
        f.AblFlash = 0;
        f.NoCacheProgram = 0;
        f.CopyBack = 0;
        f.SlcStyleAllocation = 1;
    }

    if (b1 == 0xEC) {
        LogText("   Samsung Flash:");
        if (b3 != 0xFF) {
            if (b3 & 0x0C) {
                LogText("MLC,");
                f.SlcStyleAllocation = 0;
            }
            // For a third byte of 0x51 and a fifth of 0x44, bit 7 is clear, so cache program is
            // off; bits 2-3 are clear and bit 6 is set, so copy back is 0xFF; bits 4-5 and the
            // fifth byte's bits 2-3 are both non-zero, so two-plane is 1. The log then reads
            // "MP,CB,".
            f.NoCacheProgram = (b3 & 0x80) == 0 ? 1 : 0;
            f.CopyBack = ((b3 & 0x0C) == 0 && (b3 & 0x40)) ? 0xFF : 0;
            if (b5 != 0xFF)
                f.TwoPlaneParam = ((b3 & 0x30) && (b5 & 0x0C)) ? 1 : 0;
        }
        f.SlcStyleAllocation = f.TwoPlaneParam == 0 ? 1 : 0;
        if (f.TwoPlaneParam)
            LogText("MP,");
        if (!f.NoCacheProgram)
            LogText("CP,");
        if (f.CopyBack)
            LogText("CB,");
        LogText("\r\n");
    }

    // Toshiba 70 nm.
    if (b1 == 0x98 && In(b2, {0xDC, 0xD3, 0xD5})) {
        f.TwoPlaneParam = 0;
        // Runs after the ABL rules and replaces their copy back, cache program and AblFlash
        // results when the fifth byte matches.
        if ((b5 & 3) == 2) {
            f.CopyBack = 0xFF;
            f.NoCacheProgram = 0;
            f.FlashOptionT1 = 1;
            f.FlashOptionT3 = 1;
            f.AblFlash = 0;
            f.SlcStyleAllocation = (!f.Mlc && !f.ExtInfoValid) ? 1 : 0;
            LogText("   Toshiba 70nm Flash\r\n");
        }
    }

    // Shared by makers 0xAD and 0x20. It touches only the listed device codes with a multi-level
    // cell type in bits 2-3 of the third byte; other parts keep the defaults.
    const auto hynixRule = [&] {
        if (In(b2, {0xDC, 0xD3, 0xD5}) && (b3 & 0x0C)) {
            f.CopyBack = 0;
            f.NoCacheProgram = 1;
        }
    };
    if (b1 == 0xAD) {
        LogText("   Hynix Flash\r\n");
        hynixRule();
    }
    if (b1 == 0x20) {
        LogText("   ST Flash\r\n");
        if (b2 == 0xDA) {
            if (b3 == 0x80)
                f.CopyBack = 0;
        } else {
            hynixRule();
        }
    }
    if (b1 == 0x2C || b1 == 0x89) {
        LogText("   Intel/Micron Flash\r\n");
        if (b2 == 0xDC || b2 == 0xD3) {
            f.CopyBack = 0;
            f.NoCacheProgram = (b3 & 0x80) == 0 ? 1 : 0;
        }
    }
    f.No05E0 = (In(b1, {0x2C, 0x89, 0xAD, 0x20}) && (b3 & 0x0C)) ? 1 : 0;
    if (f.No05E0)
        LogText("   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n");

    const uint32_t id16 = context_.Options.U32(FeatureOptions::kId16);
    // Bit 7 of ID16 turns the manual override on, and bits 6, 5 and 4 then replace T1, T2 and T3.
    // 0xD0 gives 1, 0, 1. Without bit 7 the values from the maker rules stand.
    if (id16 & 0x80) {
        f.FlashOptionT1 = (id16 >> 6) & 1;
        f.FlashOptionT2 = (id16 >> 5) & 1;
        f.FlashOptionT3 = (id16 >> 4) & 1;
    }
}

// Runs after IdentifyFlash, whose maker flags and block counts it reads, and before
// BuildFirmwareImage, which reads TwoPlaneParam2. The steps up to the first parameter log line
// only raise the two-plane values; the New-ID step comes last so that it has the final say.
void CDrive::ResolveFlashOptions()
{
    FlashParams& f = Flash;
    const uint8_t fw = FirmwareVersion;
    const bool planeOption = (f.SpecialOption3 & 0x04) != 0;

    f.HalfCEBlocks = 0;
    // HalfCEBlocks stays 0 only for the IsToshiba or IsSanDisk makers with the plane option set.
    // Otherwise it is half the count of the last present chip, such as 1024 for 2048 blocks, and
    // MlcLayout no longer mirrors Mlc.
    if ((!f.IsToshiba && !f.IsSanDisk) || !planeOption) {
        f.MlcLayout = 0;
        for (uint16_t blocks : f.BlocksPerCE)
            if (blocks != 0)
                f.HalfCEBlocks = static_cast<uint16_t>(blocks / 2);
    }
    // These two option bits can only switch a feature off; they never restore one that the maker
    // rules disabled.
    if (f.SpecialOption2 & 0x04)
        f.NoCacheProgram = 1;
    if (f.SpecialOption2 & 0x08)
        f.CopyBack = 0;
    f.TwoPlaneParam2 = 0;

    const bool intelMicron = f.IsIntel || f.IsMicron;
    // Covers firmware bytes 0xA0 to 0xA3. A 0x89 or 0x2C chip with TwoDieInterleave set matches no
    // branch and keeps the two-plane value from identification.
    if (!f.IsSanDisk && !f.IsToshiba && fw >= 0xA0 && fw <= 0xA3) {
        if (f.IsSamsung) {
            LogText("   Activate R733A2-Samsung workaround\r\n");
            f.TwoPlaneParam = 1;
            f.TwoPlaneParam2 = 1;
        } else if (!intelMicron) {
            LogText("   Activate R733A2-Hynix and others workaround\r\n");
            f.TwoPlaneParam = 1;
            if (!f.HynixStDeviceFlag)
                f.TwoPlaneParam2 = 1;
        } else if (!f.TwoDieInterleave) {
            LogText("   Activate R733A2-Intel/Micron workaround\r\n");
            f.TwoPlaneParam = 1;
            f.TwoPlaneParam2 = 1;
        }
    }
    // Applies to every firmware byte. For 0xA0 to 0xA3 it repeats the result of the branch above,
    // and both messages are logged.
    if (f.IsHynixSt) {
        LogText("   Activate R733A+Hynix workaround\r\n");
        f.TwoPlaneParam = 1;
        if (!f.HynixStDeviceFlag)
            f.TwoPlaneParam2 = 1;
    }
    if (intelMicron && fw >= 0xA4) {
        LogText("   Activate R733+Intel/Micron workaround\r\n");
        f.TwoPlaneParam = 1;
    }
    // With the plane option clear, both values become 1 whatever the maker and firmware byte.
    if (!planeOption) {
        f.TwoPlaneParam = 1;
        f.TwoPlaneParam2 = 1;
    }
    // The second number is inverted: it prints 1 when TwoPlaneParam2 is 0. The line comes before
    // the New-ID step, so its first number can differ from the S group logged at the end.
    LogPrintf("   parameter 2-Plane = %d,%d\r\n", static_cast<int32_t>(f.TwoPlaneParam), f.TwoPlaneParam2 == 0 ? 1 : 0);

    if (f.NewIdFlash) {
        LogText("   >>> NewID: Force All Samsung Option OFF <<<\r\n");
        // TwoPlaneParam2 is left alone here, so it can still be 1 when BuildFirmwareImage tests
        // it.
        f.TwoPlaneParam = 0;
        f.CopyBack = 0;
        f.NoCacheProgram = 1;
    }

    // After the eight option values, the S digits show two-plane, cache program usable and copy
    // back usable, the last two as plain 0 or 1; the T digits show AblFlash and then T1 to T3.
    const FeatureOptions& o = context_.Options;
    // Fifteen values: more than the five-argument log form carries.
    LogText(StrPrintf("   PreFormat Option=ID%d,%d,%02X,%d,%d,%d,%d,%d-S%d%d%d-T%d%d%d%d\r\n",
                      static_cast<int>(o.U32(FeatureOptions::kId13)), static_cast<int>(o.U32(FeatureOptions::kId14)),
                      o.U32(FeatureOptions::kId15), static_cast<int>(o.U32(FeatureOptions::kId16)),
                      static_cast<int>(o.U32(FeatureOptions::kId17)), static_cast<int>(o.U32(FeatureOptions::kId18)),
                      static_cast<int>(o.U32(FeatureOptions::kId19)), static_cast<int>(o.U32(FeatureOptions::kId20)),
                      static_cast<int>(f.TwoPlaneParam), f.NoCacheProgram == 0 ? 1 : 0, f.CopyBack != 0 ? 1 : 0,
                      static_cast<int>(f.AblFlash), static_cast<int>(f.FlashOptionT1),
                      static_cast<int>(f.FlashOptionT2), static_cast<int>(f.FlashOptionT3)));
}

} // namespace velmira
