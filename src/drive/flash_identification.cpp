// Flash identification: the chip enables that answer, their geometry from the ID
// bytes, the maker and the station's expectations.

#include <cstring>

#include "config/flash_chips.h"
#include "drive/drive.h"
#include "platform/clock.h"

namespace velmira {

namespace {

constexpr std::size_t kIdEntryBytes = 6;

// An expected code of 0 accepts any maker. 0x89 and 0x2C stand in for each other, so a station set
// to 0x89 also takes a 0x2C chip.
bool MakerAccepted(uint8_t expected, uint8_t maker)
{
    if (expected == 0)
        return true;
    if (expected == 0x89 || expected == 0x2C)
        return maker == 0x89 || maker == 0x2C;
    return maker == expected;
}

} // namespace

uint32_t ChipSizeMB(std::array<uint8_t, 5>& id)
{
    // Repeated bytes, such as an entry filled with 0xFF, mean that no chip answered; the ID is
    // left unchanged in this case.
    if (id[0] == id[1] && id[2] == id[3])
        return 0;
    if (id[2] == id[0] && id[3] == id[1]) {  // an echoed two-byte ID
        id[2] = 0;
        id[3] = 0;
    }
    if (id[2] == 0xFF && id[3] == 0xFF && id[4] == 0xFF) {
        id[2] = 0;
        id[3] = 0;
        id[4] = 0;
    }
    // A device code the table does not know is no chip, with both bytes cleared.
    const ChipSizeRow* row = FindChipSize(id[1]);
    // Clearing matters beyond the size: the caller derives cell type and die count from the third
    // byte and page and block size from the fourth, so a cleared byte yields the lowest value of
    // each.
    const ClearedIdBytes cleared = row ? row->cleared : ClearedIdBytes::ThirdAndFourth;
    if (cleared != ClearedIdBytes::None)
        id[2] = 0;
    if (cleared == ClearedIdBytes::ThirdAndFourth)
        id[3] = 0;
    return row ? static_cast<uint32_t>(row->megabytes) : 0;
}

// Returns 1 only when at least one chip answered and every check passed. A refusal returns at once
// and leaves Flash partly updated, so its fields are meaningful only after a 1.
int CDrive::IdentifyFlash()
{
    FlashParams& f = Flash;
    f.BlocksPerCE.fill(0);

    // The table; after three failed reads identification goes on with the fallback
    // table, in which no chip answers.
    std::array<uint8_t, 512>& table = idTable_;
    if (!ReadFlashIdTable(table)) {
        LogPrintf("   ### Error: Fail to get flash ID-1\r\n");
        StationClock().SleepMs(200);
        if (!ReadFlashIdTable(table)) {
            LogPrintf("   ### Error: Fail to get flash ID-2\r\n");
            if (!ReadFlashIdTable(table)) {
                LogPrintf("   ### Error: Fail to get flash ID-3\r\n");
                table.fill(0xFF);
            }
        }
    }

    f.IsHynixSt = 0;
    f.CECount = 0;
    f.ChipBlocks = 0;
    f.TwoDieInterleave = 0;
    f.HynixStDeviceFlag = 0;
    f.FlashOptionT1 = 0;

    const DriveContext& station = context_;
    // Block counts are worked out in 32 bits so that a chip too large for the 16-bit
    // fields is still seen as too large below.
    uint32_t chipBlocks = 0;
    int firstChip = -1;
    for (int i = 0; i < kMaxChipEnables; ++i) {
        uint8_t* entry = &table[static_cast<std::size_t>(i) * kIdEntryBytes];
        // This marker ends the list early; the enables after it keep the block count of 0 set at
        // the start.
        if (entry[0] == 0x55 && entry[1] == 0xAA)
            break;
        std::array<uint8_t, 5> id;
        std::memcpy(id.data(), entry + 1, id.size());

        // The chip's ID line is ended by its geometry; a chip that gets none (refused,
        // or of an unknown size) ends it on its own, so no other text joins it.
        bool idLineOpen = false;
        const auto endIdLine = [&] {
            if (idLineOpen)
                LogPrintf("\r\n");
            idLineOpen = false;
        };
        if (id[0] != 0xFF && id[0] != id[1]) {
            LogPrintf("   CE-%d Flash ID=", i);
            LogPrintf("%02X-%02X-%02X-%02X-%02X ", id[0], id[1], id[2], id[3], id[4]);
            // Keeps the bytes as read, before ChipSizeMB clears any of them. BuildFirmwareImage
            // uses this copy for the New-ID patch.
            f.FlashId = id;
            idLineOpen = true;
        }
        if (id[0] == 0x20 || id[0] == 0xAD) {
            f.IsHynixSt = 1;
            if (id[1] & 3)
                f.HynixStDeviceFlag = 1;
        }
        // Tested on the raw third byte, since ChipSizeMB may set it to 0 just below.
        if ((id[2] & 0x43) == 0x41)
            f.TwoDieInterleave = 1;

        const uint32_t sizeMB = ChipSizeMB(id);
        // The cleared bytes go back into the table because DecodeMakerRules is later given the
        // first chip's ID from there.
        std::memcpy(entry + 1, id.data(), id.size());
        if (sizeMB == 0) {
            endIdLine();
            continue;
        }
        if (firstChip < 0)
            firstChip = i;

        if (!MakerAccepted(station.ExpectedFlashMaker, id[0])) {
            endIdLine();
            LogPrintf("   ### Error: Wrong flash mfr (0x%02X,0x%02X)\r\n", station.ExpectedFlashMaker, id[0]);
            return 0;
        }
        if (station.ExpectedChipMB != 0 && static_cast<uint32_t>(station.ExpectedChipMB) != sizeMB) {
            endIdLine();
            LogPrintf("   ### Error: Wrong flash size (%dMB,%dMB)\r\n", station.ExpectedChipMB,
                      static_cast<int32_t>(sizeMB));
            return 0;
        }

        f.CECount = static_cast<uint8_t>(f.CECount + 1);
        f.Mlc = (id[2] & 0x0C) != 0 ? 1 : 0;
        f.MlcLayout = static_cast<uint8_t>(f.Mlc);
        // A non-zero preset wins over the ID byte, and a value derived from the first chip is then
        // kept for the later ones. A fourth byte of 0x15 gives 2 << 1 = 4 sectors per page and 64
        // << 1 = 128 KB per block.
        if (f.SectorsPerPage == 0)
            f.SectorsPerPage = 2u << (id[3] & 3);
        if (f.BlockKB == 0)
            f.BlockKB = 64u << ((id[3] >> 4) & 3);
        f.DiesPerCE = 1u << (id[2] & 3);

        // BlockKB * 2 is the block in 512-byte sectors. With 128 KB blocks and 4-sector pages that
        // is 256 / 4 = 64 pages, and a 256 MB chip has 256 * 1024 / 128 = 2048 blocks.
        f.PagesPerBlock = static_cast<uint16_t>(f.BlockKB * 2 / f.SectorsPerPage);
        chipBlocks = sizeMB * 1024 / f.BlockKB;
        // New-ID flash is counted in blocks of twice the size: 2048 blocks of 128 KB become 1024
        // of 256 KB. The log line below doubles its page and block sizes to match.
        if (f.NewIdFlash)
            chipBlocks /= 2;
        f.BlocksPerCE[static_cast<std::size_t>(i)] = static_cast<uint16_t>(chipBlocks);
        f.ChipBlocks = static_cast<uint16_t>(chipBlocks);
        f.BlocksPerDie = static_cast<uint16_t>(chipBlocks / f.DiesPerCE);

        if (f.NewIdFlash)
            LogPrintf("(New ID Flash, Page=%dK, Block=%dK,%d,%d)\r\n", static_cast<int32_t>(f.SectorsPerPage),
                      static_cast<int32_t>(f.BlockKB * 2), f.PagesPerBlock, static_cast<int32_t>(chipBlocks));
        else
            LogPrintf("(Page=%dK, Block=%dK,%d,%d-%d)\r\n", static_cast<int32_t>(f.SectorsPerPage / 2),
                      static_cast<int32_t>(f.BlockKB), f.PagesPerBlock, static_cast<int32_t>(chipBlocks), 0);
    }

    if (station.ExpectedCECount != 0 && station.ExpectedCECount != f.CECount) {
        LogPrintf("   ### Error: Wrong flash count (%d,%d)\r\n", station.ExpectedCECount, f.CECount);
        return 0;
    }
    // The total further down multiplies one chip's count by CECount, which holds only if all
    // present chips have the same count.
    for (uint16_t blocks : f.BlocksPerCE) {
        if (blocks != 0 && blocks != f.ChipBlocks) {
            LogPrintf("   ### Error: Some FLASH are not all the same(%d,%d)\r\n", f.ChipBlocks, blocks);
            return 0;
        }
    }

    // The first chip that answered (entry 0 when none did) stands for the flash.
    std::array<uint8_t, 5> first;
    std::memcpy(first.data(), &table[static_cast<std::size_t>(firstChip < 0 ? 0 : firstChip) * kIdEntryBytes + 1],
                first.size());
    DecodeMakerRules(first);

    // The maker flags describe the first chip only, while HynixStDeviceFlag and TwoDieInterleave
    // keep what any enable set in the loop.
    const uint8_t m = first[0];
    f.HynixMultiCE = (m == 0xAD && f.CECount >= 2) ? 1 : 0;
    f.IsToshiba = (m == 0x92 || m == 0x98) ? 1 : 0;
    f.IsSamsung = m == 0xEC ? 1 : 0;
    f.IsIntel = m == 0x89 ? 1 : 0;
    f.IsMicron = m == 0x2C ? 1 : 0;
    f.IsHynixSt = (m == 0xAD || m == 0x20) ? 1 : 0;
    f.IsSanDisk = (m == 0x45 || m == 0x01) ? 1 : 0;

    const uint32_t total = f.CECount * chipBlocks;
    // Totals from 0xFFFF up are refused, while those between 0x8001 and 0xFFFE are cut to 0x8000.
    // Six chips of 8192 blocks give 49152 and are cut; eight give 65536 and fail.
    if (total >= 0xFFFF) {
        LogPrintf("   ### Error: Block number too large to support.\r\n");
        return 0;
    }
    f.TotalBlocks = total;
    if (f.TotalBlocks > kMaxTotalBlocks) {
        LogPrintf("   @@@ Block number > 0x8000 @@@\r\n");
        // DecodeMakerRules may have set this option, so it has to be cleared after that call.
        f.FlashOptionT1 = 0;
        f.TotalBlocks = kMaxTotalBlocks;
    }

    // Needs the final chip count and the IsSanDisk flag from above. BuildFirmwareImage reads the
    // result to decide on the Force-CE patch.
    ForceCEEnabled = (f.CECount == 1 && (station.ForceCE || f.IsSanDisk)) ? 1 : 0;
    if (ForceCEEnabled)
        LogPrintf("   @@@ Enable FORCE CE option [%d,%d,%d] @@@@@@\r\n", f.CECount, station.ForceCE ? 1 : 0,
                  static_cast<int32_t>(f.IsSanDisk));

    f.GoodBlocks = f.TotalBlocks;
    return f.CECount != 0 ? 1 : 0;
}

} // namespace velmira
