#pragma once
// The information lines of the main window: the selected flash, the production mode
// or sorting method, the ECC line, vendor, product and flash ID, from the settings
// and the operator texts of the language file.

#include <functional>
#include <string>

namespace velmira {

// Answers an operator text: section and key of the language file, with the built-in
// default when the file has none.
using TextLookup = std::function<std::string(const std::string& section, const std::string& key,
                                             const std::string& fallback)>;

// The settings the lines show.
struct SettingsInfoFields {
    std::string flash;             // Flash
    int flashTypeIndex = 0;        // FlashTypeIndex
    int sortingMethodIndex = 0;    // SortingMethodIndex
    int sortingPatternNumber = 0;  // SortingPatternNumber
    int sortingEccIndex = 0;       // SortingECCIndex
    int flashTimingIndex = 0;      // FlashTimingIndex
    int sortingPageMode = 0;       // SortingPageMode
    std::string vendorName;        // VendorName
    std::string productName;       // ProductName
    std::string flashId;           // FlashID
};

struct InfoLines {
    std::string flash;
    std::string method;
    std::string pattern;  // the small pattern-count text
    std::string ecc;
    std::string vendor;
    std::string product;
    std::string flashId;
    friend bool operator==(const InfoLines&, const InfoLines&) = default;
};

// Built-in names (also the defaults of the language items); "" out of range.
const char* FlashTypeName(int index);      // FlashTypeIndex 0..7
const char* SortingMethodName(int index);  // SortingMethodIndex 0..13
const char* EccLevelName(int index);       // SortingECCIndex 0..8
const char* FlashTimingName(int index);    // FlashTimingIndex 0..4

InfoLines BuildSettingsInfo(const SettingsInfoFields& fields, const TextLookup& texts);

} // namespace velmira
