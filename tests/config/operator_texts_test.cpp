/*
 * Checks that OperatorTexts answers from a language file where a key is present and from its
 * built-in wording otherwise. The first test feeds text in directly, the second loads a path with
 * no file behind it, and the third compares the shipped English.ini with a default-constructed
 * object. Nothing is shared between the tests.
 */
#include "config/operator_texts.h"

#include <gtest/gtest.h>

#include "results/result_codes.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

TEST(OperatorTexts, LanguageFileReplacesDefaultsKeyByKey)
{
    // The item keys count from 1 while FlashTypeName counts from 0, so item3 replaces name 2. Err7
    // is given 150 characters to show the cut to kMaxErrorChars.
    OperatorTexts texts = OperatorTexts::FromText("[ErrorCode]\r\nErr4=Zu viele defekte Bloecke\r\n"
                                                  "Err7=" + std::string(150, 'x') + "\r\n"
                                                  "[MENU_FLASHTYPE]\r\nitem3=Herabgestuft\r\n"
                                                  "[BUTTON]\r\nOK=\"Gut\"\r\n");
    EXPECT_EQ(texts.ErrorText(4), "Zu viele defekte Bloecke");
    EXPECT_EQ(texts.ErrorText(1), "Bad or Wrong Flash");
    EXPECT_EQ(texts.ErrorText(7).size(), OperatorTexts::kMaxErrorChars);
    EXPECT_EQ(texts.FlashTypeName(2), "Herabgestuft");
    EXPECT_EQ(texts.FlashTypeName(0), "Normal Flash");
    EXPECT_EQ(texts.SortingMethodName(13), "11-Brenmoor Method");
    EXPECT_EQ(texts.PageModeName(8), "1/8 Page(Auto)");
    EXPECT_EQ(texts.AutoSelectFlash(), "*** Auto Select Flash ***");
    EXPECT_EQ(texts.Get("BUTTON", "OK", "OK"), "Gut");
    EXPECT_EQ(texts.Get("SETTING", "FlashScanLevel", "Level"), "Level");
}

TEST(OperatorTexts, MissingFileGivesTheBuiltInTexts)
{
    test::TempDir dir;
    OperatorTexts missing = OperatorTexts::Load(dir / "nothing.ini");
    EXPECT_FALSE(missing.HasLanguageFile());
    EXPECT_EQ(missing.ErrorText(10), "Old Setting not been found");
    // The flash types are 0 to 7, so 8 is one past the end and gives an empty string.
    EXPECT_EQ(OperatorTexts().FlashTypeName(7), "Check Normal or Downgrade");
    EXPECT_EQ(OperatorTexts().FlashTypeName(8), "");
}

TEST(OperatorTexts, ShippedEnglishFileMatchesTheBuiltInTexts)
{
    OperatorTexts shipped = OperatorTexts::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data" / "English.ini");
    ASSERT_TRUE(shipped.HasLanguageFile());
    OperatorTexts builtIn;
    for (int i = 1; i <= kErrorTextCount; ++i) {
        EXPECT_EQ(shipped.ErrorText(i), builtIn.ErrorText(i)) << i;
        // ErrorText alone can't show a missing key, because it would fall back to the same
        // built-in text. Asking with an empty default proves the file lists the entry.
        EXPECT_EQ(shipped.Get("ErrorCode", "Err" + std::to_string(i), ""), builtIn.ErrorText(i)) << "listed: " << i;
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shipped.FlashTypeName(i), builtIn.FlashTypeName(i)) << i;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(shipped.SortingMethodName(i), builtIn.SortingMethodName(i)) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(shipped.PageModeName(i), builtIn.PageModeName(i)) << i;
    EXPECT_EQ(shipped.AutoSelectFlash(), builtIn.AutoSelectFlash());
}

} // namespace
} // namespace velmira
