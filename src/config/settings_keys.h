#pragma once
// The keys of section "CurrentSetting", one row each: the field it fills, its default,
// its accepted range and, for texts, how many characters are read and the field's
// capacity. Loading, saving and the configuration dialog all read this one table.
// Rows are in the order a save writes them; the keys a save never writes come last.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/production_settings.h"

namespace velmira {

enum class SettingKind : uint8_t {
    Number,  // a decimal integer
    Flag,    // any non-zero value is stored as 1
    Text,
};

// The accepted values of a number; a value read outside them becomes 0 (not the default).
struct SettingRange {
    int min;
    int max;
};

struct SettingKey {
    std::string_view key;
    SettingKind kind = SettingKind::Number;
    bool saved = true;  // false: only read, a save leaves the file's value alone
    int defaultNumber = 0;
    bool randomDefault = false;  // the default is a pseudo-random number 0..32767
    std::string_view defaultText;
    std::optional<SettingRange> range;
    // A smaller number is reported (kSNLengthMessage) and raised to this one.
    std::optional<int> atLeast;
    std::size_t maxChars = 0;  // texts: characters read from the file
    // What the configuration's control for the key can hold: the numbers of its list, check
    // box or field; for a text, its length (0..maxChars). Empty: the key has no control.
    // `--set` and `settings import` refuse what the control could not hold.
    std::optional<SettingRange> entry;
    std::size_t capacity = 0;  // texts: bytes of the field, the terminating zero included

    // The field: numbers and flags through number/setNumber, texts through text/setText.
    int (*number)(const ProductionSettings&, const FlashSelection&) = nullptr;
    void (*setNumber)(ProductionSettings&, FlashSelection&, int) = nullptr;
    std::string_view (*text)(const ProductionSettings&, const FlashSelection&) = nullptr;
    void (*setText)(ProductionSettings&, FlashSelection&, std::string_view) = nullptr;
};

std::span<const SettingKey> SettingKeyTable();
// The row of a key, found without regard to case; nullptr when the station has none.
const SettingKey* FindSettingKey(std::string_view key);

} // namespace velmira
