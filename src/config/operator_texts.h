#pragma once
// The operator-visible texts of the station. Every text has a built-in English default;
// the language file named in MP.INI (section LANGUAGE, key FILE) can replace any of them
// by section and key (BUTTON, ErrorCode, SETTING, MENU_FLASH, MENU_FLASHTYPE,
// MENU_SORTINGLEVEL, MENU_PAGEMODE, USB, DISK, PARTITION, ...). A missing language file,
// section or key gives the default.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_profile.h"

namespace velmira {

class OperatorTexts {
public:
    // The longest text read from the language file, and that of an error text.
    static constexpr std::size_t kMaxChars = 199;
    static constexpr std::size_t kMaxErrorChars = 98;

    OperatorTexts() = default;  // built-in texts only
    static OperatorTexts Load(const std::filesystem::path& languageFile);
    static OperatorTexts FromText(std::string_view languageText);

    bool HasLanguageFile() const { return doc_.has_value(); }

    // The language file's text for section/key, or `fallback`.
    std::string Get(std::string_view section, std::string_view key, std::string_view fallback,
                    std::size_t maxChars = kMaxChars) const;
    // Key "ITEM<n>" of a menu section (n counts from 1).
    std::string Item(std::string_view section, int n, std::string_view fallback) const;

    // The texts with one built-in default each.
    std::string ErrorText(int index) const;            // 1..12, section ErrorCode, keys Err1..Err12
    std::string AutoSelectFlash() const;               // MENU_FLASH/ITEM1
    std::string FlashTypeName(int index) const;        // MENU_FLASHTYPE/ITEM<index+1>
    std::string SortingMethodName(int index) const;    // MENU_SORTINGLEVEL/ITEM<index+1>
    std::string PageModeName(int index) const;         // MENU_PAGEMODE/ITEM<index+1>

private:
    std::optional<IniDocument> doc_;
};

} // namespace velmira
