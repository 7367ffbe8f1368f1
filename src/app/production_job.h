#pragma once
// The three thread bodies that run on a slot: the production pipeline, its delayed
// form for automatic start, and the erase-all of Clean.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/job_disk_identity.h"
#include "app/job_steps.h"
#include "config/production_settings.h"
#include "config/station_config.h"
#include "format/format_settings.h"
#include "results/results.h"

namespace velmira {

// Everything a job reads besides its own record; read-only while jobs run.
struct JobContext {
    const ProductionSettings* settings = nullptr;
    const FlashSelection* flash = nullptr;
    const StationConfig* station = nullptr;
    SlotResults* results = nullptr;
    StationFlags* flags = nullptr;
    SlotDevices* devices = nullptr;
    LowLevelFormatter* formatter = nullptr;
    DiskLayout* layout = nullptr;
    // The serial numbers each slot's disk may report; a job adds the one it writes.
    JobDiskIdentities* identities = nullptr;
    std::string versionText;
    // The station's working folder: relative file names in the settings (the CD-ROM
    // image) are taken from it.
    std::filesystem::path workDir;
    std::array<uint8_t, 16> forceCeRoutine{};  // the controller routine at the start of the Force-CE page
    // Why forceCeRoutine holds no routine ("routine-force-ce.bin is missing"); empty once
    // it is loaded (Station::SetForceCeRoutine). Production jobs are not started meanwhile.
    std::string forceCeProblem = "the Force-CE routine is not loaded";
};

void ProductionJob(SlotJob& job, JobContext& context);
// Waits 3000 ms, then runs ProductionJob.
void DelayedProductionJob(SlotJob& job, JobContext& context);
void CleanJob(SlotJob& job, JobContext& context);

// "Date : ...", "Tools: USB Velmira <version>", "Device %d:0x%02X" lines.
std::string JobLogHeader(std::time_t now, const std::string& versionText, int slot, uint8_t firmwareVersion);

// Seconds as "%H:%M:%S".
std::string FormatElapsed(long seconds);

} // namespace velmira
