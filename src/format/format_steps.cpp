/*
 * Connects the virtual steps of the low-level format to the free functions that do the work. The
 * members mostly pass their arguments straight on; sorting, allocation and card information first
 * build or pick out what the callee needs. The class keeps no data, so what one step leaves for
 * the next travels in the drive and the state records given to each call.
 */
#include "format/format_steps.h"

#include "format/block_allocation.h"
#include "format/boot_block.h"
#include "format/card_information_write.h"
#include "format/copy_test.h"
#include "format/defect_tables.h"
#include "sorting/best_blocks.h"
#include "sorting/old_defect_table.h"
#include "sorting/sorting_engine.h"

namespace velmira {

int FormatSteps::ScanAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system)
{
    // The namespace qualifier is required here and in the other forwarders whose free function has
    // the same name: without it the name would resolve to this member, which would call itself
    // without end.
    return velmira::ScanAllBlocks(drive, maps, system);
}

int FormatSteps::ScanBlocksFirmware(CDrive& drive, BlockMaps& maps) { return velmira::ScanBlocksFirmware(drive, maps); }

int FormatSteps::EraseAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system, EraseMode mode)
{
    return velmira::EraseAllBlocks(drive, maps, system, mode);
}

int FormatSteps::GetDefectTables(CDrive& drive, BlockMaps& maps, SystemBlocks& system)
{
    return velmira::GetDefectTables(drive, maps, system);
}

int FormatSteps::CreateBackup(CDrive& drive, BlockMaps& maps, SystemBlocks& system, const PagePlan& pages,
                              const SortingState& sorting)
{
    return velmira::CreateBackup(drive, maps, system, pages, sorting);
}

void FormatSteps::ShowDefectTable(CDrive& drive, const BlockMaps& maps) { velmira::ShowDefectTable(drive, maps); }

int FormatSteps::FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState& sorting,
                               AllocationOptions& allocation, const BlockMaps& maps, bool recoverLastSetting)
{
    return velmira::FindBootBlock(drive, system, sorting, allocation, maps, recoverLastSetting);
}

int FormatSteps::RunSorting(CDrive& drive, BlockMaps& maps, SortingState& sorting, SystemBlocks& system,
                            const FormatSettings& settings)
{
    // The run record ties the drive and the state records to a narrowed copy of the settings for
    // this one sorting.
    SortingRun run{drive, maps, sorting, system, SortingSettingsOf(settings)};
    velmira::RunSorting(run, drive.Flash.SectorsPerPage, BuiltInSortingSteps());
    // The outcome is read from drive.ErrorCode, which turns the sorting's result into the 1 or 0
    // of the other steps; a caller that needs the reason looks at the code.
    return drive.ErrorCode == kResultPassed ? 1 : 0;
}

int FormatSteps::SearchOldDefectTable(CDrive& drive, SortingState& sorting, SystemBlocks& system)
{
    // Without a map the search reads no settings: it fills the table blocks and the
    // old-table parameters only.
    return velmira::SearchOldDefectTable(drive, sorting, system, SortingSettings{}, {});
}

void FormatSteps::ShowBestBlocks(CDrive& drive, SortingState& sorting, BlockMaps& maps)
{
    velmira::ShowBestBlocks(drive, sorting, maps.GoodBlockMap);
}

int FormatSteps::AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings& settings,
                                uint32_t& binNumber)
{
    // Built anew for each attempt, so nothing held in this object carries over from an attempt
    // that failed.
    DriveAllocationSources sources(drive, state, settings);
    return velmira::AllocateBlocks(drive, state, settings, binNumber, sources);
}

int FormatSteps::WriteCis(CDrive& drive, const FormatState& state, const FormatSettings& settings)
{
    // The disk size comes from the structures the allocation filled in, so this step has to follow
    // a successful AllocateBlocks.
    return WriteCardInformation(drive, state, settings.Card, state.Structures.MaxLba);
}

int FormatSteps::CopyTest(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent,
                          int autoRepair)
{
    return velmira::CopyTest(drive, maps, repairs, capacity, percent, autoRepair);
}

FormatSteps& BuiltInFormatSteps()
{
    // Constructed on the first call and kept until the program ends, so callers may hold the
    // reference but must not delete it.
    static FormatSteps steps;
    return steps;
}

} // namespace velmira
