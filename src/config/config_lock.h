#pragma once
// The configuration lock: with EnableConfigPassword set, Setup asks for the lock password
// (ConfigPassword, a setting: see StationConfig::DefaultConfigPassword for where it comes
// from when "CurrentSetting" sets none) before the configuration dialog opens. The entered
// text is compared exactly; it is never logged, printed or kept.

#include <string_view>

#include "config/production_settings.h"

namespace velmira {

class OperatorPrompt;

inline constexpr const char* kWrongPasswordMessage = "Your password is not correct !";
inline constexpr const char* kNoLockPasswordMessage =
    "The configuration is locked but no password is set: set ConfigPassword in MP.INI !";

bool ConfigLockOn(const ProductionSettings& settings);

// The authentication dialog's OK: true when the configuration may open. A wrong password,
// or a lock without a password (nothing could open it), gets its message and false.
bool CheckConfigPassword(const ProductionSettings& settings, std::string_view entered, OperatorPrompt& prompt);

} // namespace velmira
