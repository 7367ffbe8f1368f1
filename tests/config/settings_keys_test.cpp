// The table of "CurrentSetting" keys: each row reaches its own field and no other.

#include "config/settings_keys.h"

#include <gtest/gtest.h>

#include "config/settings_file.h"
#include "platform/ascii_text.h"
#include "platform/ini_profile.h"

namespace velmira {
namespace {

TEST(SettingKeys, EachKeyWritesItsOwnFieldAndNoOther)
{
    // This baseline holds what default values write, so a key counts as changed only by comparison
    // with it. Each row below starts from fresh values, so one row's setting cannot show up in the
    // next row's result.
    IniDocument untouched;
    WriteSettingsSection(ProductionSettings{}, FlashSelection{}, untouched);
    for (const SettingKey& row : SettingKeyTable()) {
        SCOPED_TRACE(row.key);
        ProductionSettings s;
        FlashSelection f;
        if (row.kind == SettingKind::Text) {
            ASSERT_GT(row.maxChars, 0u);
            ASSERT_LT(row.maxChars, row.capacity) << "what is read fits the field";
            row.setText(s, f, "x");
            EXPECT_EQ(row.text(s, f), "x");
        } else {
            // The number must differ from the default or no change would show. A flag gets 1, a
            // number with a range its maximum, which is still allowed, and a number without a
            // range 77.
            const int value = row.kind == SettingKind::Flag ? 1 : row.range ? row.range->max : 77;
            row.setNumber(s, f, value);
            EXPECT_NE(row.number(s, f), 0);
        }
        IniDocument written;
        WriteSettingsSection(s, f, written);
        for (const SettingKey& other : SettingKeyTable()) {
            // Comparing addresses picks out the row itself, so a difference is expected for that
            // row alone, and for none when it is not saved.
            const bool changed = written.Find(kSettingsSection, other.key) != untouched.Find(kSettingsSection, other.key);
            EXPECT_EQ(changed, &other == &row && row.saved) << other.key;
            if (!other.saved) {
                EXPECT_FALSE(written.Find(kSettingsSection, other.key)) << other.key << " is never written";
            }
        }
        EXPECT_EQ(FindSettingKey(ToLowerAscii(row.key)), &row) << "keys are found without regard to case";
    }
}

} // namespace
} // namespace velmira
