#pragma once
// Section "CurrentSetting" of MP.INI (or of an exported settings file such as
// "Sorting.ini"): loading it into the record with its ranges and derived values, and
// saving the record into it in the station's key order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/station_config.h"

namespace velmira {

class IniDocument;
class OperatorPrompt;
class OperatorTexts;
struct StationPaths;

inline constexpr const char* kSettingsSection = "CurrentSetting";
inline constexpr const char* kSNLengthMessage = "SN length is small than 13-byte !";
inline constexpr const char* kOverwriteQuestion = "File exist, do you want to OVER-WRITE it ?";

// Every key of section "CurrentSetting" the station knows (those it writes, in their
// order, then those it only reads).
const std::vector<std::string>& SettingsKeys();
bool IsSettingsKey(std::string_view key);

// Loads section "CurrentSetting" of `doc` into the record, Flash/FlashID, the expected
// chip count and the option bytes the settings decide. A missing key takes its default;
// an index out of its range becomes 0; a short SNLength is reported through `prompt`.
// The lock password is read only while EnableConfigPassword is 1; otherwise, or when the
// key is missing, it is the station's own (StationConfig::DefaultConfigPassword).
void LoadProductionSettings(const IniDocument& doc, StationValues& values, OperatorPrompt& prompt);
// The same from a file; a file that cannot be read gives every default.
void LoadProductionSettings(const std::filesystem::path& path, StationValues& values, OperatorPrompt& prompt);

// The values derived from the record's fields, as loading (`saving` false) or saving
// computes them.
void ApplyDerivedValues(StationValues& values, bool saving);
// Key LED into LedFlag and LedBlink.
void SetLed(ProductionSettings& settings, int led);
uint8_t TimingCodeFor(int flashTimingIndex);
uint8_t SpecialOptionByte(const ProductionSettings& settings);

// Flash and FlashID for a catalogue index: the `autoText` and "" unless the catalogue
// has a line for it (see the catalogue rules in the implementation).
FlashSelection DeriveFlashSelection(int flashIndex, const std::filesystem::path& catalogue, std::string_view autoText);

// Writes the keys of section "CurrentSetting" in the station's order into `doc`.
void WriteSettingsSection(const ProductionSettings& settings, const FlashSelection& flash, IniDocument& doc);

enum class SaveResult { Saved, Declined, Failed };

// The dialog's OK (target = MP.INI) and "Save Setting" (another file): asks before
// replacing another existing file (No changes nothing), recomputes the derived values,
// resets TEST, TEST_ALLBLOCK and TEST_DEVICE_NUMBER, derives Flash/FlashID from the
// catalogue and writes the section in one atomic replacement of the file, keeping
// every other section and line of it.
SaveResult SaveProductionSettings(const std::filesystem::path& target, const StationPaths& paths,
                                  StationValues& values, const OperatorTexts& texts, OperatorPrompt& prompt,
                                  std::string* error = nullptr);

// The "Save Setting" naming rule: the file name is put in upper case and ".INI" is
// appended when it holds no ".INI". Only the name changes, never the folders.
std::filesystem::path ExportFileName(const std::filesystem::path& chosen);

// Applies "Key=Value" (a key of "CurrentSetting") or "SECTION/Key=Value" overrides to an
// in-memory station file, so they are read with the same rules as the file itself.
// False with a reason for a malformed override, an unknown "CurrentSetting" key or a value
// the configuration's control for the key could not hold (CheckSettingEntry).
// `settingsTouched` is set when an override names a key of "CurrentSetting".
bool ApplySettingOverrides(IniDocument& doc, const std::vector<std::string>& overrides, std::string* error,
                           bool* settingsTouched = nullptr);

} // namespace velmira
