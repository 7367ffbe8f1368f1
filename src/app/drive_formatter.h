#pragma once
// The low-level format and the erase-all as the drive object does them: a CR743Byte
// (CErase for Clean) built on the slot's device with the values the job hands over,
// logging into the slot's log, and destroyed when the step ends.

#include <filesystem>
#include <memory>
#include <string>

#include "app/job_steps.h"
#include "config/flash_statistics.h"
#include "config/station_config.h"
#include "drive/controller_data.h"

namespace velmira {

class OperatorTexts;
class SerialNumberSource;

class DriveFormatter final : public LowLevelFormatter {
public:
    // All of them must outlive the formatter; the values are read-only while jobs run.
    // Texts absent = the built-in verdict words of the flash check. The station file's
    // first page is kept on every formatted disk; empty = none.
    DriveFormatter(const StationValues& values, const StationFlags& flags,
                   std::shared_ptr<const ControllerData> controller, const OperatorTexts* texts = nullptr,
                   std::filesystem::path stationFile = {});

    // The station's one serial-number source and the program's version text, for the
    // card information of every disk; set before jobs run.
    void SetCardSource(std::shared_ptr<SerialNumberSource> serials, std::string versionText);

    // The station's sorting statistics, which every sorted disk adds to; absent = none kept.
    void SetSortingStatistics(std::shared_ptr<SharedSortingStatistics> statistics);

    FormatOutcome Format(const DriveSetup& setup) override;
    EraseOutcome EraseAll(const DriveSetup& setup) override;

private:
    const StationValues& values_;
    const StationFlags& flags_;
    std::shared_ptr<const ControllerData> controller_;
    const OperatorTexts* texts_;
    std::filesystem::path stationFile_;
    std::shared_ptr<SerialNumberSource> serials_;
    std::string versionText_;
    std::shared_ptr<SharedSortingStatistics> statistics_;
};

} // namespace velmira
