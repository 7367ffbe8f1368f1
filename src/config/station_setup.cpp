#include "config/station_setup.h"

#include <utility>

#include "config/operator_prompt.h"
#include "config/settings_checks.h"
#include "config/settings_file.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"

#ifndef VELMIRA_DATA_DIR
#error "VELMIRA_DATA_DIR names the folder of the shipped station files"
#endif

namespace velmira {

namespace {

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

// The working folder gets every shipped file it does not hold (yet): a first run that
// was cut short is completed on the next start. Files already there are kept as they are.
std::vector<std::filesystem::path> SetUpWorkFolder(const std::filesystem::path& workDir,
                                                   const std::filesystem::path& dataDir)
{
    std::vector<std::filesystem::path> copied;
    std::error_code ec;
    for (const char* name : kShippedStationFiles) {
        const std::filesystem::path target = FindFileNoCase(workDir, name);
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
            continue;
        std::optional<std::string> bytes = ReadWholeFile(dataDir / name);
        if (bytes && ReplaceFileAtomically(target, *bytes))
            copied.push_back(target);
    }
    return copied;
}

// Anything by that name, even a link to nothing.
bool IsThere(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

} // namespace

std::filesystem::path DefaultDataDir() { return VELMIRA_DATA_DIR; }

bool SetUpStation(const StationSetupOptions& options, OperatorPrompt& prompt, StationSetup& out, std::string* error)
{
    const std::filesystem::path workDir = options.workDir.empty() ? std::filesystem::path(".") : options.workDir;
    std::error_code ec;
    std::filesystem::create_directories(workDir, ec);
    if (!std::filesystem::is_directory(workDir, ec)) {
        SetError(error, "cannot use the working folder " + workDir.string());
        return false;
    }
    RemoveStaleTemporaryFiles(workDir);
    out.copiedFiles = SetUpWorkFolder(workDir, options.dataDir.empty() ? DefaultDataDir() : options.dataDir);

    out.paths = BuildStationPaths(workDir);
    out.stats->Load(out.paths.FlashStatsPath);

    // A station file that is there but cannot be read stops the start: running on the
    // defaults would produce disks with settings nobody chose.
    std::string readError;
    std::optional<IniDocument> station = IniDocument::Load(out.paths.StationFile, &readError);
    out.stationFileRead = station.has_value();
    if (!station && IsThere(out.paths.StationFile)) {
        SetError(error, "cannot use the station file: " + readError);
        return false;
    }
    out.stationFile = station.value_or(IniDocument{});
    bool settingsOverridden = false;
    if (!ApplySettingOverrides(out.stationFile, options.overrides, error, &settingsOverridden))
        return false;
    out.paths = BuildStationPaths(workDir, &out.stationFile);
    const std::pair<const char*, std::filesystem::path> others[] = {{"the flash catalogue", out.paths.FlashListPath},
                                                                     {"the language file", out.paths.LanguageFile}};
    for (const auto& [what, file] : others)
        if (!file.empty() && IsThere(file) && !CheckReadableFile(file, kMaxProfileFileBytes, &readError)) {
            SetError(error, std::string("cannot use ") + what + ": " + readError);
            return false;
        }

    ReadStationFile(out.stationFileRead ? &out.stationFile : nullptr, out.paths, out.values, prompt);
    out.texts = OperatorTexts::Load(out.paths.LanguageFile);
    LoadProductionSettings(out.stationFile, out.values, prompt);
    // Overridden settings pass the configuration's own checks, as if OK had been pressed.
    if (settingsOverridden)
        if (std::optional<std::string> refused = CheckSettingsRecord(out.values.settings)) {
            SetError(error, *refused);
            return false;
        }
    return true;
}

} // namespace velmira
