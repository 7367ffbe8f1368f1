/*
 * Moves the production settings between an INI document and the station's values in memory. The
 * rows of SettingKeyTable drive both directions, supplying the key, default and limits for reading
 * and the accessors for reading and writing. ApplyDerivedValues must run after a load and before a
 * write, because it brings dependent fields and option bytes into line with the fields just
 * entered. ApplySettingOverrides changes the document rather than the record, so its edits reach
 * the record only through a later load.
 */
#include "config/settings_file.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "config/flash_catalogue.h"
#include "config/operator_prompt.h"
#include "config/operator_texts.h"
#include "config/settings_checks.h"
#include "config/settings_keys.h"
#include "config/station_paths.h"
#include "platform/ascii_text.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// Indexed by FlashCEIndex; 0 is the automatic choice and expects no particular count.
constexpr int kCeCounts[4] = {0, 1, 2, 4};

int RandomStartSN()
{
    // The engine is seeded once, on the first call, and later calls continue its sequence. Both
    // bounds of the distribution can occur.
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

// Reads one row's key and stores it through the row's setter. A number is corrected in a fixed
// order: flag to 0 or 1, then range, then minimum.
void ReadKey(const IniDocument& doc, const SettingKey& k, StationValues& v, OperatorPrompt& prompt)
{
    if (k.kind == SettingKind::Text) {
        k.setText(v.settings, v.flash, doc.GetString(kSettingsSection, k.key, k.defaultText, k.maxChars + 1));
        return;
    }
    int value = doc.GetInt(kSettingsSection, k.key, k.randomDefault ? RandomStartSN() : k.defaultNumber);
    if (k.kind == SettingKind::Flag)
        value = value != 0 ? 1 : 0;
    // A number out of range becomes 0, without a message, and not the nearest limit or the row's
    // default.
    if (k.range && (value < k.range->min || value > k.range->max))
        value = 0;
    // The minimum is tested last, so it would also raise a value that the range test has just set
    // to 0. This is the one correction the operator is told about.
    if (k.atLeast && value < *k.atLeast) {
        prompt.ShowMessage(kSNLengthMessage, OperatorPrompt::Icon::Warning);
        value = *k.atLeast;
    }
    k.setNumber(v.settings, v.flash, value);
}

} // namespace

const std::vector<std::string>& SettingsKeys()
{
    // Built from the table on the first call and kept for the rest of the run, so the returned
    // reference stays valid.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const SettingKey& row : SettingKeyTable())
            k.emplace_back(row.key);
        return k;
    }();
    return keys;
}

bool IsSettingsKey(std::string_view key)
{
    return FindSettingKey(key) != nullptr;
}

void SetLed(ProductionSettings& s, int led)
{
    // LedFlag is reduced to 0 or 1 and LedBlink follows it, so passing LedFlag back in gives the
    // same pair again.
    s.LedFlag = led != 0 ? 1 : 0;
    s.LedBlink = led != 0 ? 100 : 0;
}

uint8_t TimingCodeFor(int flashTimingIndex)
{
    // The codes do not follow the index order: 1 (33ns) gives 4 and 2 (50ns) gives 1. An index
    // outside 0..4 gives 0, the same as Auto.
    static constexpr uint8_t kCodes[5] = {0, 4, 1, 2, 3};
    return flashTimingIndex >= 0 && flashTimingIndex < 5 ? kCodes[flashTimingIndex] : 0;
}

uint8_t SpecialOptionByte(const ProductionSettings& s)
{
    // This combination has a fixed byte of its own. Otherwise the byte is built from two inverted
    // bits, 8 for CopyBack off and 4 for CacheProgram off: with both off it is 0x0C, and
    // TwoPlaneMode plays no part.
    if (s.CopyBack == 0 && s.CacheProgram == 1 && s.TwoPlaneMode == 1)
        return 0xDB;
    return static_cast<uint8_t>((s.CopyBack == 0 ? 8 : 0) | (s.CacheProgram == 0 ? 4 : 0));
}

// Recomputes everything that depends on other settings; running it again with the same fields
// gives the same result. With saving set it differs in two places, EraseAllFirst and kId17.
void ApplyDerivedValues(StationValues& v, bool saving)
{
    ProductionSettings& s = v.settings;
    FeatureOptions& o = v.station.Options;
    v.station.ExpectedCECount = s.FlashCEIndex >= 0 && s.FlashCEIndex < 4 ? kCeCounts[s.FlashCEIndex] : 0;
    // The partition choices decide these three flags, whatever was loaded for them. A second disk
    // needs a removable first unit: Partition1 = 1 with Partition2 = 1 sets CdromEnabled but
    // leaves TwoDisks at 0.
    s.CdromEnabled = s.Partition1 == 1 ? 1 : 0;
    s.SecureEnabled = s.Partition2 == 2 ? 1 : 0;
    s.TwoDisks = (s.Partition1 == 0 && s.Partition2 == 1) ? 1 : 0;
    // Flash type 1 always forces the full erase. For the other types a load keeps the value read,
    // while a save clears it.
    if (s.FlashTypeIndex == 1)
        s.EraseAllFirst = 1;
    else if (saving)
        s.EraseAllFirst = 0;
    SetLed(s, s.LedFlag);
    o.SetU32(FeatureOptions::kId13, s.OptimizeIndex == 1 ? 0 : 1);
    o.SetU32(FeatureOptions::kId14, s.OptimizeIndex == 1 ? 0 : 0xFF);
    o.SetU8(FeatureOptions::kTiming, TimingCodeFor(s.FlashTimingIndex));
    // The option is the inverse of DisplayBinCode and is set only on a load; a save leaves it as
    // it stands.
    if (!saving)
        o.SetU32(FeatureOptions::kId17, s.DisplayBinCode == 0 ? 1 : 0);
    o.SetU32(FeatureOptions::kId20, static_cast<uint32_t>(s.ExtraReserveBlocks));
    o.SetU8(FeatureOptions::kId22, SpecialOptionByte(s));
    o.SetBit(FeatureOptions::kFlags88, FeatureOptions::kBitId29, s.TwoPlaneMode != 0);
    o.SetBit(FeatureOptions::kFlags90, FeatureOptions::kBitId28, s.FlashRegisterCheck != 0);
}

void LoadProductionSettings(const IniDocument& doc, StationValues& v, OperatorPrompt& prompt)
{
    for (const SettingKey& k : SettingKeyTable())
        ReadKey(doc, k, v, prompt);
    // This must follow the loop, which reads EnableConfigPassword. The stored password counts only
    // when that field is exactly 1 and the key exists; otherwise the station's default replaces
    // it.
    if (v.settings.EnableConfigPassword != 1 || !doc.Find(kSettingsSection, "ConfigPassword"))
        v.settings.ConfigPassword = v.station.DefaultConfigPassword.view();
    ApplyDerivedValues(v, false);
}

void LoadProductionSettings(const std::filesystem::path& path, StationValues& values, OperatorPrompt& prompt)
{
    // If Load returns nothing, an empty document takes its place and the keys get their defaults.
    LoadProductionSettings(IniDocument::Load(path).value_or(IniDocument{}), values, prompt);
}

FlashSelection DeriveFlashSelection(int flashIndex, const std::filesystem::path& catalogue, std::string_view autoText)
{
    FlashSelection sel;
    // Set before the lookups, so that each early return below yields the automatic text with an
    // empty FlashID.
    sel.Flash = autoText.substr(0, 39);
    if (flashIndex == 0)
        return sel;
    const std::optional<std::string> text = ReadCatalogueText(catalogue);
    if (!text)
        return sel;
    const std::optional<std::string> line = SelectedCatalogueText(*text, flashIndex);
    if (!line)
        return sel;
    // Of the line, its first 199 characters are read.
    const std::string_view last = std::string_view(*line).substr(0, 199);
    std::size_t comma = last.find(',');
    if (comma == std::string::npos)
        return sel;
    // The name is what stands before the first comma, cut to 49 characters for its 50-byte field.
    sel.Flash = last.substr(0, std::min<std::size_t>(comma, 49));
    // The ID starts three places after the comma, so two characters are skipped: "ABC,xy1234"
    // gives "ABC" and "1234". The length test is needed because substr throws for a start past the
    // end.
    if (comma + 3 < last.size())
        sel.FlashID = last.substr(comma + 3, 47);
    return sel;
}

void WriteSettingsSection(const ProductionSettings& s, const FlashSelection& flash, IniDocument& doc)
{
    for (const SettingKey& k : SettingKeyTable()) {
        if (!k.saved)
            continue;
        if (k.kind == SettingKind::Text)
            doc.Set(kSettingsSection, k.key, k.text(s, flash));
        else
            doc.Set(kSettingsSection, k.key, std::to_string(k.number(s, flash)));
    }
}

// Saves the values to target. The overwrite question is asked only for a readable file whose path
// is spelled differently from the station file's; the station file itself is updated without
// asking.
SaveResult SaveProductionSettings(const std::filesystem::path& target, const StationPaths& paths,
                                  StationValues& v, const OperatorTexts& texts, OperatorPrompt& prompt,
                                  std::string* error)
{
    // Whether the file can be read is asked without opening it (opening a FIFO blocks).
    if (target.string() != paths.StationFile.string() && ::access(target.c_str(), R_OK) == 0 &&
        !prompt.AskYesNo(kOverwriteQuestion))
        return SaveResult::Declined;
    // Nothing in v changes before this point, so a declined save leaves it as it was. A failed
    // write does not undo the changes made from here on.
    ApplyDerivedValues(v, true);
    // These options change only in memory, since WriteSettingsSection receives just the settings
    // and the flash selection.
    v.station.Options.SetU32(FeatureOptions::kTest, 0);
    v.station.Options.SetU32(FeatureOptions::kTestAllBlock, 0);
    v.settings.TEST_DEVICE_NUMBER = 16;
    // Name and ID are derived again from FlashIndex, which replaces whatever v.flash held, so the
    // saved texts belong to the saved index.
    v.flash = DeriveFlashSelection(v.settings.FlashIndex, paths.FlashListPath, texts.AutoSelectFlash());

    bool ok = UpdateProfile(target, [&](IniDocument& doc) { WriteSettingsSection(v.settings, v.flash, doc); },
                            error);
    return ok ? SaveResult::Saved : SaveResult::Failed;
}

std::filesystem::path ExportFileName(const std::filesystem::path& chosen)
{
    // Only the file name is put in capitals; the directory keeps its spelling. "out/test" becomes
    // "out/TEST.INI", and a name that already contains ".INI" gets no suffix.
    std::string name = ToUpperAscii(chosen.filename().string());
    if (name.find(".INI") == std::string::npos)
        name = StrPrintf("%s.INI", name.c_str());
    return chosen.parent_path() / name;
}

bool ApplySettingOverrides(IniDocument& doc, const std::vector<std::string>& overrides, std::string* error,
                           bool* settingsTouched)
{
    // Items are stored one by one, so when a later item is refused the earlier ones are already in
    // doc. A caller that gets false should not go on to use the document.
    for (const std::string& item : overrides) {
        std::size_t eq = item.find('=');
        // Without an equals sign eq is npos and the name is the whole item, which is why the test
        // can come after this line.
        std::string_view name = TrimBlanks(std::string_view(item).substr(0, eq));
        if (eq == std::string::npos || name.empty()) {
            if (error)
                *error = "a setting override reads Key=Value or SECTION/Key=Value: " + item;
            return false;
        }
        // The split is at the first equals sign, so the value may contain more of them: "Key=a=b"
        // stores "a=b".
        std::string_view value = std::string_view(item).substr(eq + 1);
        std::string_view section = kSettingsSection;
        // The slash is looked for in the name only, so one in the value, as in
        // "PostCopyPath=/a/b", does not start a section.
        std::size_t slash = name.find('/');
        if (slash != std::string_view::npos) {
            section = TrimBlanks(name.substr(0, slash));
            name = TrimBlanks(name.substr(slash + 1));
        } else if (!IsSettingsKey(name)) {
            if (error)
                *error = "unknown setting: " + std::string(name);
            return false;
        }
        // Brackets delimit section headers in an INI file and so cannot be part of a section's
        // name.
        if (section.empty() || name.empty() || section.find_first_of("[]") != std::string_view::npos) {
            if (error)
                *error = "a setting override reads Key=Value or SECTION/Key=Value: " + item;
            return false;
        }
        // A key reaches this check whether it was written bare or with the settings section in
        // front. A name without a table row is stored as given.
        if (EqualsNoCase(section, kSettingsSection)) {
            if (const SettingKey* row = FindSettingKey(name))
                if (std::optional<std::string> refused = CheckSettingEntry(*row, value)) {
                    if (error)
                        *error = *refused;
                    return false;
                }
            // The flag is only ever set to true here, so the caller must initialise it to false.
            if (settingsTouched)
                *settingsTouched = true;
        }
        doc.Set(section, name, value);
    }
    return true;
}

} // namespace velmira
