/*
 * Turns setting indexes into display names and builds the main window's information lines from
 * them. The flash type decides which lines are filled; the others stay empty strings. Operator
 * texts come through the caller's lookup, with the built-in tables as fallback.
 */
#include "app/settings_info.h"

#include "platform/log_format.h"

namespace velmira {

namespace {

// N is deduced from the table, so the valid range follows when entries are added; any other index
// gives "" and not a null pointer.
template <std::size_t N>
const char* Item(const char* const (&items)[N], int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? items[index] : "";
}

// Position is the setting's value: inserting or reordering entries would change the name shown for
// a stored index and the type numbers tested in BuildSettingsInfo.
constexpr const char* kFlashTypes[] = {"Normal Flash",   "Normal DIE Flash", "Downgrade Flash",
                                       "Downgrade Sorted Flash", "Check Flash ID", "Last MP setting",
                                       "DOS Format Only", "Check Normal or Downgrade"};
constexpr const char* kSortingMethods[] = {
    "0-Fast Scan only",         "0A-Ultra Faster Test(081)", "0B-Ultra Fast Test(082)", "1-Super Fastest Test(181)",
    "2-Super Faster Test(182)", "3-Super Fast Test(141)",    "4-Fastest Test(142)",     "5-Faster Test(121)",
    "6-Fast Test(122)",         "7-Normal Test(111)",        "8-Slow Test(112)",        "9-Slower Test(114)",
    "10-Slowest Test(118)",     "11-Brenmoor Method"};
constexpr const char* kEccLevels[] = {"0-bit ECC", "1-bit ECC", "2-bit ECC", "3-bit ECC", "4-bit ECC",
                                      "5-bit ECC", "6-bit ECC", "7-bit ECC", "8-bit ECC"};
constexpr const char* kTimings[] = {"Auto", "33ns", "50ns", "66ns", "100ns"};

} // namespace

const char* FlashTypeName(int index) { return Item(kFlashTypes, index); }
const char* SortingMethodName(int index) { return Item(kSortingMethods, index); }
const char* EccLevelName(int index) { return Item(kEccLevels, index); }
const char* FlashTimingName(int index) { return Item(kTimings, index); }

InfoLines BuildSettingsInfo(const SettingsInfoFields& f, const TextLookup& texts)
{
    InfoLines lines;
    lines.flash = StrPrintf(" %s: %s", texts("SETTING", "Flash", "Flash").c_str(), f.flash.c_str());
    // Types 2 and 3, the downgrade ones, show the sorting method, pattern and ECC; the others show
    // only the mode. Language items count from 1: method index 7 looks up ITEM8 and falls back to
    // "7-Normal Test(111)".
    if (f.flashTypeIndex == 2 || f.flashTypeIndex == 3) {
        lines.method = StrPrintf(" %s:", texts("SETTING", "FlashScanLevel", "Level").c_str()) +
                       texts("MENU_SORTINGLEVEL", StrPrintf("ITEM%d", f.sortingMethodIndex + 1),
                             SortingMethodName(f.sortingMethodIndex));
        // The stored pattern number counts from 0, so 0 is shown as "1".
        lines.pattern = StrPrintf("%d", f.sortingPatternNumber + 1);
        lines.ecc = StrPrintf(" ECC: %s      [%s]", EccLevelName(f.sortingEccIndex), FlashTimingName(f.flashTimingIndex));
        if (f.sortingPageMode > 1)
            lines.ecc += "\t<HP>";
    } else {
        lines.method = StrPrintf(" %s:", texts("SETTING", "FlashScanMode", "Mode").c_str()) +
                       texts("MENU_FLASHTYPE", StrPrintf("ITEM%d", f.flashTypeIndex + 1), FlashTypeName(f.flashTypeIndex));
    }
    // The two checking modes (4 and 7) and DOS format only (6) leave vendor, product and flash ID
    // empty.
    if (f.flashTypeIndex != 4 && f.flashTypeIndex != 6 && f.flashTypeIndex != 7) {
        lines.vendor = StrPrintf(" %s: %s", texts("USB", "USBVendorName", "Vendor").c_str(), f.vendorName.c_str());
        lines.product = StrPrintf(" %s: %s", texts("USB", "USBProductName", "Product").c_str(), f.productName.c_str());
        lines.flashId = StrPrintf(" Flash ID: %s", f.flashId.c_str());
    }
    return lines;
}

} // namespace velmira
