#pragma once
// What the configuration refuses, in one place for the dialog and the command line: the
// checks of OK and "Save Setting" on the settings about to be saved, and the values a
// control of the dialog could not hold (a list's items, a check box, a field's digits or
// length), which `--set` refuses for its key.

#include <optional>
#include <string>
#include <string_view>

#include "config/production_settings.h"

namespace velmira {

struct SettingKey;

inline constexpr const char* kNoIsoPathMessage = "You have not input the ISO file path !";
inline constexpr const char* kSNLongerThanLengthMessage = "You input SN length is greater than parameter setting !";
inline constexpr const char* kSettingNotCorrectMessage = "Your setting is not correct !";

// The checks of OK and "Save Setting", in their order: a CD-ROM unit without an ISO file
// (the path trimmed of blanks), a fixed serial number longer than SNLength, then a CD-ROM
// unit together with a second disk (the dialog never lets that be chosen). The message of
// the first that fails, or nothing.
std::optional<std::string> CheckSettingsRecord(const ProductionSettings& settings);

// One value of `key` written as in the file (blanks and one pair of quotes around it are
// the file's): refused, with the reason, when the key's control could not hold it. Keys
// without a control take any value.
std::optional<std::string> CheckSettingEntry(const SettingKey& key, std::string_view value);

} // namespace velmira
