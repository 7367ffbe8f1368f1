#include "config/station_setup.h"

#include "config/operator_prompt.h"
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
    LoadFlashStats(out.paths.FlashStatsPath, *out.stats);

    std::optional<IniDocument> station = IniDocument::Load(out.paths.StationFile);
    out.stationFileRead = station.has_value();
    IniDocument doc = station.value_or(IniDocument{});
    if (!ApplySettingOverrides(doc, options.overrides, error))
        return false;
    std::string language = doc.GetString("LANGUAGE", "FILE", "", 200);
    out.paths.LanguageFile = language.empty() ? std::filesystem::path() : FindFileNoCase(out.paths.WorkDir, language);

    ReadStationFile(out.stationFileRead ? &doc : nullptr, out.paths, out.values, prompt);
    out.texts = OperatorTexts::Load(out.paths.LanguageFile);
    LoadProductionSettings(doc, out.values, prompt);
    return true;
}

} // namespace velmira
