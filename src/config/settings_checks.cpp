/*
 * Decides whether settings are acceptable, returning nothing for yes and the message to show for
 * no. CheckSettingsRecord looks at combinations of fields in a complete record, while
 * CheckSettingEntry holds one written value against the limits in its key's table row.
 * ApplySettingOverrides calls the latter before it stores a value.
 */
#include "config/settings_checks.h"

#include <charconv>
#include <cstdint>

#include "config/settings_keys.h"
#include "platform/ascii_text.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// A whole number as the file may write it: an optional sign, then decimal digits or hex
// digits after 0x. Nothing else may follow.
std::optional<int64_t> WholeNumber(std::string_view text)
{
    // The sign is taken off before the prefix test, so "-0x10" is read as 16 and then negated to
    // -16.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Twelve hex digits need at most 48 bits, so neither the parse nor the negation below can
    // overflow. Leading zeros count toward the twelve.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

std::optional<std::string> CheckSettingsRecord(const ProductionSettings& s)
{
    if (s.Partition1 == 1 && TrimBlanks(s.CDROM_ISO.view()).empty())
        return kNoIsoPathMessage;
    // A negative SNLength counts as 0; cast directly, it would become a huge limit. A serial
    // number of exactly SNLength characters passes.
    if (s.FixedSN.view().size() > static_cast<std::size_t>(std::max(s.SNLength, 0)))
        return kSNLongerThanLengthMessage;
    if (s.Partition1 == 1 && s.Partition2 == 1)
        return kSettingNotCorrectMessage;
    return std::nullopt;
}

std::optional<std::string> CheckSettingEntry(const SettingKey& key, std::string_view value)
{
    if (!key.entry)
        return std::nullopt;
    // Blanks go first, so that the quotes are the outermost characters when they are removed.
    const std::string_view text = UnquoteProfileValue(TrimBlanks(value));
    const std::string name(key.key);
    if (key.kind == SettingKind::Text) {
        // For a text, max is a length in characters, and min is not used.
        if (text.size() > static_cast<std::size_t>(key.entry->max))
            return StrPrintf("%s holds at most %d characters", name.c_str(), key.entry->max);
        return std::nullopt;
    }
    const std::optional<int64_t> number = WholeNumber(text);
    if (!number)
        return StrPrintf("%s takes a whole number, not \"%s\"", name.c_str(), std::string(text).c_str());
    // Both limits are allowed values. The comparison uses 64 bits, so 4294967296 is refused rather
    // than wrapped to 0.
    if (*number < key.entry->min || *number > key.entry->max)
        return StrPrintf("%s must be from %d to %d, not %s", name.c_str(), key.entry->min, key.entry->max,
                         std::string(text).c_str());
    return std::nullopt;
}

} // namespace velmira
