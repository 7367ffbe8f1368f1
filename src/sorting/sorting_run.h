#pragma once
// The records one sorting run works on, handed to every sorting step together: the
// drive (log, slot line, geometry, good-block count, error code), its block maps, the
// sorting state, the system blocks (the sorting-table blocks) and the settings. All of
// them belong to the slot's job; only the statistics the drive's context points at are
// shared between slots.

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_settings.h"
#include "sorting/sorting_state.h"

namespace velmira {

struct SortingRun {
    CDrive& Drive;
    BlockMaps& Maps;
    SortingState& Sorting;
    SystemBlocks& System;
    SortingSettings Settings;

    bool DetailLog() const { return Drive.Context().DetailLogLevel != 0; }
};

} // namespace velmira
