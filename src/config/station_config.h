#pragma once
// The station values: what the station sections of MP.INI hold (OEM, FEATURE_SETTING,
// ARCHAISM, OPERATOR, CDROM, SECURE, ISP, TWO_DISKS). Most of them are fields of the
// settings record, stored on every produced disk; the rest live here: the controller
// option block and the flash the station expects.

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/feature_options.h"
#include "config/production_settings.h"

namespace velmira {

class IniDocument;
class InfFile;
class OperatorPrompt;
struct StationPaths;

struct StationConfig {
    FeatureOptions Options;
    // The flash identification checks these against the detected chips; 0 = any.
    uint8_t ExpectedFlashMaker = 0;
    int ExpectedChipMB = 0;  // MB of one chip
    int ExpectedCECount = 0;  // replaced from FlashCEIndex by the settings loader
    // The configuration lock's password while "CurrentSetting" sets none (key
    // CONFIG_PASSWORD of section OEM, at most 19 characters; empty: no password).
    FixedString<20> DefaultConfigPassword;
};

// Everything the settings and station readers fill, in one place.
struct StationValues {
    ProductionSettings settings;
    FlashSelection flash;
    StationConfig station;
};

// The eight operator nicknames the station knows, in flag order (0x20 .. 0x1000).
inline constexpr const char* kOperatorNicknames[8] = {"Anna", "Bruno", "Chen", "Dalia",
                                                      "Emil", "Farah", "Goran", "Hildegard"};
uint16_t OperatorFlagFor(std::string_view nickname);

// The FLASH rule of section FEATURE_SETTING: maker code, chip MB and chip count.
void ParseExpectedFlash(std::string_view value, StationConfig& station);
// The FLASH_OP rule: the option code (0 when nothing matches).
uint8_t FlashOptionCodeFor(std::string_view value);

// The string reader of the station keys: the profile string read (at most 199 characters,
// one pair of enclosing quotes removed; a missing key reads as one blank), cut at ";",
// trailing blanks and control characters removed, the text between double quotes kept,
// cut to `length` (at most 200) and, with `pad`, blank-padded to exactly `length`.
std::string ReadStationString(const IniDocument& ini, std::string_view section, std::string_view key,
                              std::size_t length, bool pad);

// Presets of the option block that hold even when MP.INI cannot be read.
void PresetFeatureOptions(FeatureOptions& options);

// Reads the station sections. `ini` and `inf` are the same station file seen by the
// profile functions and by the INF reader. Relative file names (the CD-ROM image) are
// taken from the working folder in `paths`.
void ReadStationSections(const IniDocument& ini, const InfFile& inf, const StationPaths& paths,
                         StationValues& values);

// The whole station step on a station file already read (`station` null: it could not
// be opened): presets, then the station sections. False, after the message
// "INI file [%s] is missing", when there is no file; the record is then left as it was.
bool ReadStationFile(const IniDocument* station, const StationPaths& paths, StationValues& values,
                     OperatorPrompt& prompt);

// The same for the station file at paths.StationFile.
bool ReadStationConfig(const StationPaths& paths, StationValues& values, OperatorPrompt& prompt);

} // namespace velmira
