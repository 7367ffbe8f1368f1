#pragma once
// The steps of other concerns that the low-level format and the erase-all call: the
// defect scan and tables, the old boot block, the sorting, the block allocation, the
// card information and the copy test. Each takes the drive and the records it
// touches. The built-in forms call the steps of this build; a step whose own work is
// not built yet fails with kResultNotAvailable and a log line. Tests replace single
// steps by deriving from this class.

#include <cstdint>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "format/defect_scan.h"
#include "format/format_settings.h"
#include "format/format_state.h"
#include "sorting/sorting_state.h"

namespace velmira {

class FormatSteps {
public:
    virtual ~FormatSteps() = default;

    // Defect scan and tables (defect_scan.h, defect_tables.h).
    virtual int ScanAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system);
    virtual int ScanBlocksFirmware(CDrive& drive, BlockMaps& maps);
    virtual int EraseAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system, EraseMode mode);
    virtual int GetDefectTables(CDrive& drive, BlockMaps& maps, SystemBlocks& system);
    virtual int CreateBackup(CDrive& drive, BlockMaps& maps, SystemBlocks& system, const PagePlan& pages,
                             const SortingState& sorting);
    virtual void ShowDefectTable(CDrive& drive, const BlockMaps& maps);

    // The old boot block (boot_block.h): 1 = found and erased, the controller reset.
    // With recoverLastSetting the last production's setting is read from it into
    // the sorting state and the allocation options.
    virtual int FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState& sorting,
                              AllocationOptions& allocation, const BlockMaps& maps, bool recoverLastSetting);

    // The on-card sorting: fills GoodBlockMap, the good-block count and the sorting
    // state. 1 = done.
    virtual int RunSorting(CDrive& drive, BlockMaps& maps, SortingState& sorting, SystemBlocks& system,
                           const FormatSettings& settings);
    // The sorting table of the last production, for its table blocks (no map).
    virtual int SearchOldDefectTable(CDrive& drive, SortingState& sorting, SystemBlocks& system);
    // Reserves the best blocks (clears them in GoodBlockMap) before an allocation attempt.
    virtual void ShowBestBlocks(CDrive& drive, SortingState& sorting, BlockMaps& maps);

    // One attempt of the block allocation and the system structures; its failure
    // code is left in drive.ErrorCode (25 = try again from the saved map).
    virtual int AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings& settings,
                               uint32_t& binNumber);
    // The card information page; a failure code is left in drive.ErrorCode.
    virtual int WriteCis(CDrive& drive, const FormatState& state, const FormatSettings& settings);

    // The write/read copy test over `capacity` sectors (`percent` of them); blocks it
    // finds bad are cleared in SavedBlockMap. 1 = passed.
    virtual int CopyTest(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent,
                         int autoRepair);
};

// The built-in steps, shared read-only (the class has no state).
FormatSteps& BuiltInFormatSteps();

} // namespace velmira
