#pragma once
// The operator texts of a failed slot and the mapping from result codes to them.
// Read once at start-up (section ErrorCode of the language file replaces the defaults).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "results/result_codes.h"

namespace velmira {

class ErrorTexts {
public:
    ErrorTexts();
    // lookup(key, default) answers the language file's text for key "Err1".."Err12".
    void Load(const std::function<std::string(const std::string& key, const std::string& fallback)>& lookup);

    // Index 1..kErrorTextCount of the text shown for a result code.
    static int IndexForCode(uint8_t code) { return TextForResultCode(code); }
    const std::string& Text(int index) const;  // 1..kErrorTextCount
    const std::string& ForCode(uint8_t code) const { return Text(IndexForCode(code)); }

    static const char* DefaultText(int index);

private:
    std::array<std::string, kErrorTextCount> texts_;
};

} // namespace velmira
