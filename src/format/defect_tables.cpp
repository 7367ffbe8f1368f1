#include "format/defect_tables.h"

#include "format/unavailable_step.h"

namespace velmira {

int GetDefectTables(CDrive& drive, BlockMaps&, SystemBlocks&) { return FailUnavailableStep(drive, "Defect table read"); }

int CreateBackup(CDrive& drive, BlockMaps&, SystemBlocks&, const PagePlan&, const SortingState&)
{
    return FailUnavailableStep(drive, "Defect table backup");
}

void ShowDefectTable(CDrive& drive, const BlockMaps&) { FailUnavailableStep(drive, "Defect table count"); }

} // namespace velmira
