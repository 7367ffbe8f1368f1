#pragma once
// Station values read from the station sections of MP.INI. This first cut holds the
// values the production job reads; the station file reader fills the full set.

#include <string>

namespace velmira {

struct StationConfig {
    std::string SecurePasswordHint;
    std::string User1PasswordHint;
    std::string User2PasswordHint;
    std::string User3PasswordHint;
};

} // namespace velmira
