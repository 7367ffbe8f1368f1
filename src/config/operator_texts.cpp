/*
 * Looks up operator texts in an optional parsed language file, with built-in English as the
 * fallback. The menu and error getters only build a key and a default text; each ends in Get,
 * which reads the document. Indexes count from 0 while menu items count from 1, so the getters add
 * one.
 */
#include "config/operator_texts.h"

#include "config/setting_names.h"
#include "platform/log_format.h"
#include "results/error_texts.h"

namespace velmira {

namespace {

template <typename Names>
const char* NameAt(const Names& names, int index)
{
    // An index outside the table gives an empty default instead of a read past the array.
    return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                          : "";
}

} // namespace

OperatorTexts OperatorTexts::Load(const std::filesystem::path& languageFile)
{
    OperatorTexts texts;
    // With an empty path doc_ stays unset, so HasLanguageFile returns false and Get uses the
    // fallbacks.
    if (!languageFile.empty())
        texts.doc_ = IniDocument::Load(languageFile);
    return texts;
}

OperatorTexts OperatorTexts::FromText(std::string_view languageText)
{
    OperatorTexts texts;
    texts.doc_ = IniDocument::Parse(languageText);
    return texts;
}

std::string OperatorTexts::Get(std::string_view section, std::string_view key, std::string_view fallback,
                               std::size_t maxChars) const
{
    // The fallback is cut here too, so the length limit holds with or without a language file.
    if (!doc_)
        return std::string(fallback.substr(0, maxChars));
    // The size passed is one above the longest text: 200 for the default limit of 199.
    return doc_->GetString(section, key, fallback, maxChars + 1);
}

std::string OperatorTexts::Item(std::string_view section, int n, std::string_view fallback) const
{
    return Get(section, StrPrintf("ITEM%d", n), fallback);
}

std::string OperatorTexts::ErrorText(int index) const
{
    return Get("ErrorCode", StrPrintf("Err%d", index), ErrorTexts::DefaultText(index), kMaxErrorChars);
}

std::string OperatorTexts::AutoSelectFlash() const { return Item("MENU_FLASH", 1, kAutoSelectFlashText); }

std::string OperatorTexts::FlashTypeName(int index) const
{
    // Index 0 reads ITEM1 and defaults to "Normal Flash".
    return Item("MENU_FLASHTYPE", index + 1, NameAt(kFlashTypeNames, index));
}

std::string OperatorTexts::SortingMethodName(int index) const
{
    return Item("MENU_SORTINGLEVEL", index + 1, NameAt(kSortingMethodNames, index));
}

std::string OperatorTexts::PageModeName(int index) const
{
    return Item("MENU_PAGEMODE", index + 1, NameAt(kPageModeNames, index));
}

} // namespace velmira
