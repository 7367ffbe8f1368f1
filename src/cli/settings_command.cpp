// velmira-cli settings show|export|import: the production settings of a working folder.
// show prints every value of the record under the key names of the station file (section
// "CurrentSetting", then the values only the station sections fill), then the values
// derived from them; export is the configuration's "Save Setting" (section
// "CurrentSetting" into another file), import its "Load Setting" followed by OK (the
// file's settings loaded and saved onto MP.INI).

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "config/operator_prompt.h"
#include "config/settings_checks.h"
#include "config/settings_file.h"
#include "config/station_setup.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira::cli {

namespace {

// Prints, exports or imports a working folder's production settings. Each action starts in SetUp,
// which fills one StationSetup with the paths, values and texts that the rest of the action reads
// or changes. Show only prints from it, while Export and Import pass its record through
// CheckSettingsRecord before SaveProductionSettings may write a file. Errors go to stderr and the
// returned number becomes the exit code: 0 for done, 1 for an export that was declined, 2 for a
// failure. The registration at the end binds the command line to one shared SettingsOptions, which
// the callbacks read once parsing is over.
struct SettingsOptions {
    std::string workdir = ".";
    std::vector<std::string> sets;
    bool yes = false;
    std::string file;
};

// The match is exact and case-sensitive, and covers the two password keys Show may meet in the
// settings section. The per-user passwords do not come through here; ShowStationValues masks them
// itself. A new password key in that section must be added here, or Show prints it in plain text.
bool IsPasswordKey(std::string_view key) { return key == "ConfigPassword" || key == "SecurePassword"; }

// The mask has a fixed eight characters, so it does not give away the password's length. An empty
// value stays empty, which lets the reader tell "no password set" from a hidden one.
std::string Masked(std::string_view key, std::string_view value)
{
    return IsPasswordKey(key) && !value.empty() ? std::string("********") : std::string(value);
}

// The record's values that only the station sections fill (section "CurrentSetting"
// replaces the others), under their station keys; texts quoted to show their padding.
void ShowStationValues(const StationValues& values)
{
    const ProductionSettings& s = values.settings;
    const FeatureOptions& o = values.station.Options;
    auto section = [](const char* name) { std::printf("[%s]\n", name); };
    auto num = [](const char* key, long value) { std::printf("%s=%ld\n", key, value); };
    auto text = [](const char* key, std::string_view value) {
        // A string_view need not end in a NUL, so the length is passed as the precision, which
        // printf requires to be an int.
        std::printf("%s=\"%.*s\"\n", key, static_cast<int>(value.size()), value.data());
    };
    // Same rule as Masked: a set password shows as a fixed mask, an unset one as nothing after the
    // equals sign.
    auto secret = [](const char* key, std::string_view value) {
        std::printf("%s=%s\n", key, value.empty() ? "" : "********");
    };

    std::printf("\n; station values (read from the station sections; section %s replaces the rest)\n",
                kSettingsSection);
    section("OEM");
    text("Version", s.Version);
    num("BOUNDARY_CHECK", s.BOUNDARY_CHECK);
    num("BOUNDARY_CHECK_LOW", s.BOUNDARY_CHECK_LOW);
    text("COMPUTER_NAME", s.COMPUTER_NAME);
    text("PRODUCTION_PLACE", s.PRODUCTION_PLACE);
    num("BOUNDARY_CLIP", s.BOUNDARY_CLIP);
    num("FAT32", s.FAT32);
    num("FW_VERSION", s.FW_VERSION);
    num("CONFIGURE_ONLY", s.CONFIGURE_ONLY);
    num("TEST_DEVICE_NUMBER", s.TEST_DEVICE_NUMBER);
    // The option byte is reduced to a flag, so a stored 2 prints as 1.
    num("HIGH_POWER_ENABLE", o.U8(FeatureOptions::kHighPower) != 0 ? 1 : 0);
    std::printf("Nickname=0x%04X ; operator flag\n", s.OperatorFlags);
    text("Location", s.Location);
    num("TEST", o.U32(FeatureOptions::kTest));
    num("TEST_ALLBLOCK", o.U32(FeatureOptions::kTestAllBlock));
    num("Support_All_Q9_Model", s.Support_All_Q9_Model);
    num("Support_UDRW2", s.Support_UDRW2);
    num("CHS_Mode", s.CHS_Mode);
    section("FEATURE_SETTING");
    std::printf("FLASH_OP=%d ; option code\n", s.FlashOptionCode);
    num("ACTL", s.ACTL);
    std::printf("; option block:");
    // Sixteen bytes go on a row. Index 0 already starts a new row, which puts the dump below its
    // heading, and index 16 starts the second. Each row opens with a semicolon, so it reads as a
    // comment and not as a key.
    for (std::size_t i = 0; i < FeatureOptions::kSize; ++i)
        std::printf("%s%02X", i % 16 == 0 ? "\n;  " : " ", o.bytes[i]);
    std::printf("\n");
    section("ARCHAISM");
    num("Check_ROM", s.Check_ROM);
    num("DelayBeforeFlashFormat", s.DelayBeforeFlashFormat);
    section("OPERATOR");
    num("DisplayTestingTime", s.DisplayTestingTime);
    num("SN_INC", s.SN_INC);
    section("SECURE");
    text("SecurePasswordHint", s.SecurePasswordHint);
    num("PublicAESEnable", s.PublicAESEnable);
    num("PublicAESKey", s.PublicAESKey);
    num("PublicSoftwareWP", s.PublicSoftwareWP);
    num("SecureAESEnable", s.SecureAESEnable);
    num("SecureAESKey", s.SecureAESKey);
    num("SecureSoftwareWP", s.SecureSoftwareWP);
    // The table is indexed by the user number itself: User1Password comes from entry 1, and entry
    // 0 is not printed.
    for (int user = 1; user <= 3; ++user) {
        const PasswordEntry& e = s.PasswordTable[static_cast<std::size_t>(user)];
        // The key built by StrPrintf is a temporary that lives until the end of the full
        // statement, so its c_str() stays valid during the call but must not be kept by the
        // lambda.
        secret(StrPrintf("User%dPassword", user).c_str(), e.Password);
        text(StrPrintf("User%dPasswordHint", user).c_str(), e.Hint);
    }
    num("SetMaxRetryCount", s.SetMaxRetryCount);
    num("HID_Enable", s.HID_Enable);
    num("Uart_BaudRate", s.Uart_BaudRate);
    section("ISP");
    text("CODE", s.FirmwareCodeFile);
}

// On failure the message has already been printed here, so callers just return 2. The --set
// overrides are handed over at this point, which means every action works on values set up with
// them.
bool SetUp(const SettingsOptions& o, OperatorPrompt& prompt, StationSetup& setup)
{
    std::string error;
    if (!SetUpStation({o.workdir, {}, o.sets}, prompt, setup, &error)) {
        std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The prompt is given stderr because stdout carries the settings, which may be redirected to a
// file.
int Show(const SettingsOptions& o)
{
    StreamPrompt prompt(std::cerr, o.yes);
    StationSetup setup;
    if (!SetUp(o, prompt, setup))
        return 2;
    const ProductionSettings& s = setup.values.settings;
    const StationConfig& st = setup.values.station;

    // This document exists only in memory. Writing the record into it yields the section's key
    // names and value texts for printing, and it is not saved.
    IniDocument section;
    WriteSettingsSection(s, setup.values.flash, section);
    std::printf("[%s]\n", kSettingsSection);
    // Find is dereferenced without a test because each key comes from the key list of the same
    // section.
    for (const std::string& key : section.Keys(kSettingsSection))
        std::printf("%s=%s\n", key.c_str(), Masked(key, *section.Find(kSettingsSection, key)).c_str());
    // The printed number counts from 1 and the array from 0, so AutoDiskSize-6 reads element 5.
    for (int n = 6; n <= kAutoDiskSizeBins; ++n)
        std::printf("AutoDiskSize-%d=%d\n", n, s.AutoDiskSize[static_cast<std::size_t>(n - 1)]);
    std::printf("DoubleCheckISP=%d\nAutoHPMode=%d\n", s.DoubleCheckISP, s.AutoHPMode);

    const OperatorTexts& t = setup.texts;
    std::printf("\n; derived values\n");
    std::printf("FlashType=%s\n", t.FlashTypeName(s.FlashTypeIndex).c_str());
    std::printf("SortingMethod=%s\n", t.SortingMethodName(s.SortingMethodIndex).c_str());
    std::printf("PageMode=%s\n", t.PageModeName(s.SortingPageMode).c_str());
    std::printf("ExpectedCECount=%d\n", st.ExpectedCECount);
    std::printf("ExpectedFlashMaker=0x%02X\nExpectedChipMB=%d\n", st.ExpectedFlashMaker, st.ExpectedChipMB);
    std::printf("CdromEnabled=%d\nSecureEnabled=%d\nTwoDisks=%d\nEraseAllFirst=%d\n", s.CdromEnabled,
                s.SecureEnabled, s.TwoDisks, s.EraseAllFirst);
    std::printf("LedFlag=%d\nLedBlink=%d\n", s.LedFlag, s.LedBlink);
    std::printf("TimingCode=%d\n", st.Options.U8(FeatureOptions::kTiming));
    std::printf("ID13=%u\nID14=%u\nID17=%u\nID20=%u\n", st.Options.U32(FeatureOptions::kId13),
                st.Options.U32(FeatureOptions::kId14), st.Options.U32(FeatureOptions::kId17),
                st.Options.U32(FeatureOptions::kId20));
    std::printf("SpecialOptionByte=0x%02X\n", st.Options.U8(FeatureOptions::kId22));
    std::printf("ID29=%d\nID28=%d\n", st.Options.Bit(FeatureOptions::kFlags88, FeatureOptions::kBitId29) ? 1 : 0,
                st.Options.Bit(FeatureOptions::kFlags90, FeatureOptions::kBitId28) ? 1 : 0);
    ShowStationValues(setup.values);
    // A missing station file is not an error here: the values are still printed, and the suffix
    // tells the reader they are defaults.
    std::printf("\n; station file %s%s\n", setup.paths.StationFile.c_str(),
                setup.stationFileRead ? "" : " (missing: defaults)");
    return 0;
}

// The record is checked before saving, so a refused one leaves the target untouched. Declined gets
// its own exit code 1, so a script can tell an existing file that was kept from a real failure.
int Export(const SettingsOptions& o)
{
    StreamPrompt prompt(std::cerr, o.yes);
    StationSetup setup;
    if (!SetUp(o, prompt, setup))
        return 2;
    const std::filesystem::path target = ExportFileName(o.file);
    if (std::optional<std::string> refused = CheckSettingsRecord(setup.values.settings)) {
        std::fprintf(stderr, "velmira-cli: %s\n", refused->c_str());
        return 2;
    }
    std::string error;
    switch (SaveProductionSettings(target, setup.paths, setup.values, setup.texts, prompt, &error)) {
    case SaveResult::Saved: std::printf("Saved section %s to %s\n", kSettingsSection, target.c_str()); return 0;
    case SaveResult::Declined: std::printf("Not saved: %s exists\n", target.c_str()); return 1;
    // Leaves the switch for the shared error message below, the only path that reaches it.
    case SaveResult::Failed: break;
    }
    std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
    return 2;
}

// The order matters: the station is set up first, then FILE is loaded into the same values, and
// the combined record is checked and saved. An early return at any of these steps comes before the
// save, so FILE's settings do not reach the station file.
int Import(const SettingsOptions& o)
{
    StreamPrompt prompt(std::cerr, o.yes);
    StationSetup setup;
    if (!SetUp(o, prompt, setup))
        return 2;
    // The parser has already checked that the file exists, but reading it can still fail.
    std::optional<IniDocument> source = IniDocument::Load(o.file);
    if (!source) {
        std::fprintf(stderr, "velmira-cli: cannot read %s\n", o.file.c_str());
        return 2;
    }
    LoadProductionSettings(*source, setup.values, prompt);
    // Loading and saving as the configuration's Load and OK: what OK refuses is not saved.
    if (std::optional<std::string> refused = CheckSettingsRecord(setup.values.settings)) {
        std::fprintf(stderr, "velmira-cli: %s\n", refused->c_str());
        return 2;
    }
    std::string error;
    if (SaveProductionSettings(setup.paths.StationFile, setup.paths, setup.values, setup.texts, prompt, &error) !=
        SaveResult::Saved) {
        std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
        return 2;
    }
    std::printf("Loaded %s into %s\n", o.file.c_str(), setup.paths.StationFile.c_str());
    return 0;
}

} // namespace

// Options are bound by reference to the fields of one shared object. Each callback holds its own
// copy of the shared pointer, which keeps that object alive after this function returns, when
// parsing writes to it.
void RegisterSettingsCommand(CLI::App& app)
{
    auto o = std::make_shared<SettingsOptions>();
    auto* settings = app.add_subcommand("settings", "Show, export or import the production settings");
    settings->require_subcommand(1);
    // The folder options may also follow the action: "settings show --workdir DIR".
    settings->fallthrough();
    settings->add_option("--workdir", o->workdir, "Working folder holding MP.INI (set up on first use)")
        ->capture_default_str();
    settings->add_option("--set", o->sets,
                         "Override a setting for this command (Key=Value or SECTION/Key=Value, repeatable)");
    settings->add_flag("--yes", o->yes, "Answer Yes to questions (replacing an existing file)");

    // CLI11 subcommands take over the fallthrough setting when they are created, so the actions
    // have to be added after the call above. Otherwise "settings show --workdir DIR" would be
    // rejected.
    auto* show = settings->add_subcommand("show", "Print every setting and the values derived from them");
    show->callback([o] { SetExitCode(Show(*o)); });

    auto* exp = settings->add_subcommand("export", "Save section CurrentSetting into FILE (named FILE.INI)");
    // Export and import both store FILE in the same field, which is no conflict because exactly
    // one action is accepted per command.
    exp->add_option("FILE", o->file, "Settings file to write, e.g. Sorting.ini")->required();
    exp->callback([o] { SetExitCode(Export(*o)); });

    auto* imp = settings->add_subcommand("import", "Load the settings of FILE and save them onto MP.INI");
    imp->add_option("FILE", o->file, "Settings file to read")->required()->check(CLI::ExistingFile);
    imp->callback([o] { SetExitCode(Import(*o)); });
}

} // namespace velmira::cli
