/*
 * Sets one field of the settings or of the flash selection from a key and a value given as text.
 * SetProductionSetting compares the key with a chain of names, ignoring case, and the match picks
 * one of two local setters: numbers pass through ParseInt, texts are stored as given. An unknown
 * key or a malformed number returns false and leaves both records unchanged.
 */
#include "config/production_settings.h"

#include <cctype>
#include <charconv>
#include <type_traits>
#include <string>

namespace velmira {

namespace {

bool ParseInt(std::string_view text, long long& out)
{
    // The prefix is removed by hand because from_chars does not accept it: "0x1F" is read as "1F"
    // in base 16 and gives 31. A bare "0x" stays decimal and fails at the x.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    // The whole text must be consumed, so "12a" is refused. Empty text, a leading blank and a
    // leading plus sign fail as well.
    return ec == std::errc() && end == text.data() + text.size();
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // tolower needs a value in the range of unsigned char; a plain char above 127 could be
    // negative.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool SetProductionSetting(ProductionSettings& s, FlashSelection& flash, std::string_view key, std::string_view value,
                          std::string* error)
{
    // The field is assigned only after a successful parse. The error pointer may be null.
    auto setInt = [&](auto& field) {
        long long v = 0;
        if (!ParseInt(value, v)) {
            if (error)
                *error = "not a number: " + std::string(value);
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        return true;
    };
    auto setText = [&](std::string& field) {
        field = std::string(value);
        return true;
    };
    if (EqualNoCase(key, "FlashIndex")) return setInt(s.FlashIndex);
    if (EqualNoCase(key, "FlashTypeIndex")) return setInt(s.FlashTypeIndex);
    // ApplyDerivedValues recomputes CdromEnabled, SecureEnabled and TwoDisks from Partition1 and
    // Partition2, so values set here last only until it runs.
    if (EqualNoCase(key, "CdromEnabled")) return setInt(s.CdromEnabled);
    if (EqualNoCase(key, "CDROM_ISO")) return setText(s.CDROM_ISO);
    if (EqualNoCase(key, "CDROM_ForceSize")) return setInt(s.CDROM_ForceSize);
    if (EqualNoCase(key, "SecureEnabled")) return setInt(s.SecureEnabled);
    if (EqualNoCase(key, "TwoDisks")) return setInt(s.TwoDisks);
    if (EqualNoCase(key, "Partition-1-Size")) return setInt(s.Partition1Size);
    if (EqualNoCase(key, "Partition-2-Size")) return setInt(s.Partition2Size);
    if (EqualNoCase(key, "SecurePassword")) return setText(s.SecurePassword);
    if (EqualNoCase(key, "EnablePostCopy")) return setInt(s.EnablePostCopy);
    if (EqualNoCase(key, "PostCopyPath")) return setText(s.PostCopyPath);
    if (EqualNoCase(key, "EnablePostCopy2")) return setInt(s.EnablePostCopy2);
    if (EqualNoCase(key, "PostCopyPath2")) return setText(s.PostCopyPath2);
    if (EqualNoCase(key, "CleanDataOnRemoveDevice")) return setInt(s.CleanDataOnRemoveDevice);
    if (EqualNoCase(key, "VendorName")) return setText(s.VendorName);
    if (EqualNoCase(key, "Flash")) return setText(flash.Flash);
    if (EqualNoCase(key, "FlashID")) return setText(flash.FlashID);
    if (error)
        *error = "unknown setting: " + std::string(key);
    return false;
}

} // namespace velmira
