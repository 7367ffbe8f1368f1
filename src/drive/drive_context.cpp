/*
 * Gathers a job's station values into the one record that its drive copies.
 */
#include "drive/drive_context.h"

#include "config/station_config.h"
#include "results/slot_job.h"

namespace velmira {

DriveContext MakeDriveContext(const StationValues& values, const StationFlags* flags,
                              std::shared_ptr<const ControllerData> controller)
{
    DriveContext context;
    context.ExpectedFlashMaker = values.station.ExpectedFlashMaker;
    context.ExpectedChipMB = values.station.ExpectedChipMB;
    context.ExpectedCECount = values.station.ExpectedCECount;
    context.ForceCE = values.settings.ForceCE != 0;
    context.VendorName = std::string(values.settings.VendorName.view());
    context.Options = values.station.Options;
    // The detail level is copied once and stays fixed for the job, while the stop request is kept
    // as a pointer so that later changes are seen; the flags must therefore outlive the context.
    if (flags) {
        context.DetailLogLevel = flags->DetailLogLevel.load();
        context.UserBreak = &flags->UserBreak;
    }
    context.Controller = std::move(controller);
    return context;
}

} // namespace velmira
