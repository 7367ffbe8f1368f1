#include "results/error_texts.h"

#include "platform/log_format.h"

namespace velmira {

namespace {
constexpr std::size_t kMaxTextChars = 98;
constexpr const char* kDefaults[10] = {
    "Bad or Wrong Flash",         "User BREAK",
    "Bad Controller",             "Too many bad blocks",
    "Can't connect to high speed", "Not support controller",
    "Read/Write Fail",            "Lost Connection",
    "Not Supported Flash",        "Old Setting not been found",
};
} // namespace

ErrorTexts::ErrorTexts()
{
    for (int i = 0; i < 10; ++i)
        texts_[i] = kDefaults[i];
}

const char* ErrorTexts::DefaultText(int index) { return index >= 1 && index <= 10 ? kDefaults[index - 1] : ""; }

void ErrorTexts::Load(const std::function<std::string(const std::string&, const std::string&)>& lookup)
{
    for (int i = 0; i < 10; ++i) {
        std::string text = lookup(StrPrintf("Err%d", i + 1), kDefaults[i]);
        if (text.size() > kMaxTextChars)
            text.resize(kMaxTextChars);
        texts_[i] = text;
    }
}

int ErrorTexts::IndexForCode(uint8_t code)
{
    switch (code) {
    case 3:
    case 4:
    case 6:
        return 1;
    case 5:
        return 2;
    case 2:
    case 15:
    case 16:
    case 17:
    case 61:
        return 3;
    case 24:
        return 5;
    case 18:
    case 255:
        return 6;
    case 28:
    case 29:
        return 7;
    case 52:
        return 8;
    case 199:
        return 9;
    case 80:
    case 90:
        return 10;
    default:
        return 4;
    }
}

const std::string& ErrorTexts::Text(int index) const
{
    static const std::string empty;
    return index >= 1 && index <= 10 ? texts_[index - 1] : empty;
}

} // namespace velmira
