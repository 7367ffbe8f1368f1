/*
 * Holds the operator texts for failed slots. The constructor fills in built-in defaults, Load
 * replaces them with what the caller's lookup returns, and Text reads them by an index that starts
 * at 1, one above the array position.
 */
#include "results/error_texts.h"

#include "platform/log_format.h"

namespace velmira {

namespace {
constexpr std::size_t kMaxTextChars = 98;
// The order matters: position 0 is index 1, and each entry must line up with its kText constant.
constexpr const char* kDefaults[kErrorTextCount] = {
    "Bad or Wrong Flash",
    "User BREAK",
    "Bad Controller",
    "Too many bad blocks",
    "Can't connect to high speed",
    "Not support controller",
    "Read/Write Fail",
    "Lost Connection",
    "Not Supported Flash",
    "Old Setting not been found",
    "Disk did not come back after restart",
    "CD-ROM image too large or missing",
};

bool ValidIndex(int index) { return index >= 1 && index <= kErrorTextCount; }
} // namespace

ErrorTexts::ErrorTexts()
{
    for (int i = 0; i < kErrorTextCount; ++i)
        texts_[i] = kDefaults[i];
}

const char* ErrorTexts::DefaultText(int index) { return ValidIndex(index) ? kDefaults[index - 1] : ""; }

void ErrorTexts::Load(const std::function<std::string(const std::string&, const std::string&)>& lookup)
{
    for (int i = 0; i < kErrorTextCount; ++i) {
        std::string text = lookup(StrPrintf("Err%d", i + 1), kDefaults[i]);
        if (text.size() > kMaxTextChars)
            text.resize(kMaxTextChars);
        texts_[i] = text;
    }
}

const std::string& ErrorTexts::Text(int index) const
{
    // Static, since the function returns a reference that must outlive the call.
    static const std::string empty;
    return ValidIndex(index) ? texts_[index - 1] : empty;
}

} // namespace velmira
