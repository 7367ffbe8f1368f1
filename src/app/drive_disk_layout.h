#pragma once
// The disk layout as the job sees it: a plain drive object on the slot's device
// (following the handle through restarts), a DiskPartitioner over it, and the slot's
// log. One session per job, from the partitioning to the password hints.

#include <memory>

#include "app/job_steps.h"
#include "config/station_config.h"
#include "disk/disk_partitioner.h"
#include "drive/controller_data.h"

namespace velmira {

// The layout's station values, taken from the settings.
LayoutOptions MakeLayoutOptions(const ProductionSettings& settings);

class DriveDiskLayout final : public DiskLayout {
public:
    // All of them must outlive the layout; the values are read-only while jobs run.
    DriveDiskLayout(const StationValues& values, const StationFlags& flags,
                    std::shared_ptr<const ControllerData> controller);
    std::unique_ptr<DiskLayoutSession> Open(SlotJob& job, SlotResults& results) override;

private:
    const StationValues& values_;
    const StationFlags& flags_;
    std::shared_ptr<const ControllerData> controller_;
};

} // namespace velmira
