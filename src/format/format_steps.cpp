#include "format/format_steps.h"

#include "format/block_allocation.h"
#include "format/boot_block.h"
#include "format/card_information_write.h"
#include "format/copy_test.h"
#include "format/defect_tables.h"
#include "drive/unavailable_step.h"
#include "sorting/best_blocks.h"
#include "sorting/sorting_engine.h"

namespace velmira {

int FormatSteps::ScanAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system)
{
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
    const SortingSettings sortingSettings = MakeSortingSettings(settings);
    SortingRun run{drive, maps, sorting, system, sortingSettings};
    velmira::RunSorting(run, drive.Flash.SectorsPerPage, BuiltInSortingSteps());
    return drive.ErrorCode == kResultPassed ? 1 : 0;
}

int FormatSteps::SearchOldDefectTable(CDrive& drive, SortingState&, SystemBlocks&)
{
    return FailUnavailableStep(drive, "Old sorting table search");
}

void FormatSteps::ShowBestBlocks(CDrive& drive, SortingState& sorting, BlockMaps& maps)
{
    velmira::ShowBestBlocks(drive, sorting, maps.GoodBlockMap);
}

int FormatSteps::AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings& settings,
                                uint32_t& binNumber)
{
    DriveAllocationSources sources(drive, state, settings);
    return velmira::AllocateBlocks(drive, state, settings, binNumber, sources);
}

int FormatSteps::WriteCis(CDrive& drive, const FormatState& state, const FormatSettings& settings)
{
    return WriteCardInformation(drive, state, settings.Card, state.Structures.MaxLba);
}

int FormatSteps::CopyTest(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent,
                          int autoRepair)
{
    return velmira::CopyTest(drive, maps, repairs, capacity, percent, autoRepair);
}

SortingSettings MakeSortingSettings(const FormatSettings& f)
{
    SortingSettings s;
    s.FlashTypeIndex = f.FlashTypeIndex;
    s.SortingMethodIndex = f.SortingMethodIndex;
    s.SortingPatternNumber = f.SortingPatternNumber;
    s.SortingPageMode = f.SortingPageMode;
    s.SortingECCIndex = f.SortingECCIndex;
    s.FlashTimingIndex = f.FlashTimingIndex;
    s.UseOldTable = f.UseOldTable;
    s.AutoHPMode = f.AutoHPMode;
    return s;
}

FormatSteps& BuiltInFormatSteps()
{
    static FormatSteps steps;
    return steps;
}

} // namespace velmira
