#pragma once
// A working folder for the configuration dialog's tests: MP.INI with the station's lock
// password and a section "CurrentSetting", a small flash catalogue, the record read as at
// start-up, and a check that a saved file reads back as the dialog showed it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "config/config_dialog_model.h"
#include "config/operator_texts.h"
#include "config/settings_file.h"
#include "config/settings_keys.h"
#include "config/station_config.h"
#include "config/station_paths.h"
#include "recording_prompt.h"
#include "support/temp_dir.h"

namespace velmira::test {

// Catalogue lines 1..5 with the chip-enable counts 1, 2, 4, 0 (any) and 8.
inline constexpr const char* kDialogCatalogue =
    "; a comment line is no catalogue line\r\n"
    "Chip One,1,5,ECD3519558,2,128,MP000\r\n"
    "Chip Two,2,5,ECD3519558,2,128,MP000\r\n"
    "Chip Four,4,5,ECD3519558,2,128,MP000\r\n"
    "Chip Any,0,5,ECD3519558,2,128,MP000\r\n"
    "Chip Eight,8,5,ECD3519558,2,128,MP000";  // the last line has no line end

inline constexpr const char* kStationLockPassword = "3917402";

class DialogStation {
public:
    explicit DialogStation(const std::string& currentSetting = "", bool catalogue = true)
    {
        paths.WorkDir = dir.path();
        paths.StationFile = dir / "MP.INI";
        paths.FlashListPath = dir / "FlashList.ini";
        if (catalogue)
            dir.Write("FlashList.ini", kDialogCatalogue);
        dir.Write("MP.INI", std::string("[OEM]\r\nCONFIG_PASSWORD = ") + kStationLockPassword +
                                "\r\n\r\n[CurrentSetting]\r\n" + currentSetting);
        ReadStationConfig(paths, values, prompt);
        LoadProductionSettings(paths.StationFile, values, prompt);
        prompt.messages.clear();
    }

    ConfigDialogModel Model(std::function<uint32_t()> startNumber = {})
    {
        ConfigDialogModel model({&values, &paths, &texts, &prompt, std::move(startNumber)});
        model.Open();
        return model;
    }
    std::string StationFileText() const { return TempDir::Read(paths.StationFile); }

    TempDir dir;
    StationPaths paths;
    StationValues values;
    OperatorTexts texts;
    RecordingPrompt prompt;
};

// Every key a save writes reads back from `file`, through the settings loader, as `shown`
// (what the dialog showed when it saved) holds it.
inline void ExpectFileHolds(const std::filesystem::path& file, const StationValues& shown)
{
    StationValues loaded;
    loaded.station.DefaultConfigPassword = shown.station.DefaultConfigPassword;
    RecordingPrompt prompt;
    LoadProductionSettings(file, loaded, prompt);
    int compared = 0;
    for (const SettingKey& k : SettingKeyTable()) {
        if (!k.saved || k.key == "Flash" || k.key == "FlashID")
            continue;
        ++compared;
        if (k.kind == SettingKind::Text)
            EXPECT_EQ(k.text(loaded.settings, loaded.flash), k.text(shown.settings, shown.flash)) << k.key;
        else
            EXPECT_EQ(k.number(loaded.settings, loaded.flash), k.number(shown.settings, shown.flash)) << k.key;
    }
    EXPECT_GT(compared, 40);
}

} // namespace velmira::test
