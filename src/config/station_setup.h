#pragma once
// Start-up of the station's configuration in one call: the working folder gets the
// shipped data files it lacks and loses the temporary files of writes cut short, then the paths, the sorting statistics, the
// station sections, the operator texts and section "CurrentSetting" are read, in the
// station's order, with any "--set" overrides applied on top of MP.INI for this run.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/flash_statistics.h"
#include "config/operator_texts.h"
#include "config/station_config.h"
#include "config/station_paths.h"
#include "platform/ini_profile.h"

namespace velmira {

class OperatorPrompt;

// The files a new working folder gets from the data folder.
inline constexpr const char* kShippedStationFiles[] = {"MP.INI", "FlashList.ini", "English.ini"};

// The data folder of this build (the source tree's data/).
std::filesystem::path DefaultDataDir();

struct StationSetupOptions {
    std::filesystem::path workDir = ".";
    std::filesystem::path dataDir;            // empty: DefaultDataDir()
    std::vector<std::string> overrides;       // "Key=Value" or "SECTION/Key=Value"
};

struct StationSetup {
    StationPaths paths;
    // MP.INI as read at start-up, with the overrides applied: the one copy every reader of
    // this run is handed (the station file is read once per start).
    IniDocument stationFile;
    StationValues values;
    OperatorTexts texts;
    // The sorting statistics, shared by every job's drive while the station runs.
    std::shared_ptr<SharedSortingStatistics> stats = std::make_shared<SharedSortingStatistics>();
    bool stationFileRead = false;             // false: MP.INI missing, defaults in use
    std::vector<std::filesystem::path> copiedFiles;  // the shipped files this start copied
};

// Fills `out`. Messages (a missing MP.INI, a short SNLength) go to `prompt`; start-up goes
// on with the defaults after them. False with `error` only when the run cannot go on: the
// working folder cannot be created, an override is malformed or unknown, or MP.INI,
// FlashList.ini or the language file is there but is no file to read (a folder, a FIFO,
// a device) or is larger than kMaxProfileFileBytes.
bool SetUpStation(const StationSetupOptions& options, OperatorPrompt& prompt, StationSetup& out,
                  std::string* error);

} // namespace velmira
