// Feeds arbitrary bytes to the INI and INF readers as the station file and checks the
// properties the station relies on: parsing never fails, an untouched document gives
// back its bytes, and a written key reads back as written while the other lines stay.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ascii_text.h"
#include "platform/inf_reader.h"
#include "platform/ini_profile.h"

using velmira::IniDocument;
using velmira::InfFile;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    IniDocument doc = IniDocument::Parse(text);
    Check(doc.Text() == text);
    (void)doc.GetInt("CurrentSetting", "FlashIndex", 0);
    (void)doc.GetString("OEM", "Version", "          ", 200);
    for (const std::string& key : doc.Keys("CurrentSetting"))
        (void)doc.Find("CurrentSetting", key);

    // Section and key names taken from the input itself, so writes hit existing lines too.
    std::string section(text.substr(0, std::min<size_t>(size, 6)));
    std::string key(text.substr(std::min<size_t>(size, 6), 5));
    for (char& c : section)
        if (c == ']' || c == '\r' || c == '\n' || c == '[' || c == ';' || c < ' ')
            c = 'S';
    for (char& c : key)
        if (c == '=' || c == '\r' || c == '\n' || c == '[' || c == ';' || c <= ' ')
            c = 'K';
    if (!key.empty()) {
        doc.Set(section, key, "42");
        doc.Set("CurrentSetting", "CurrentSN", "17");
        IniDocument again = IniDocument::Parse(doc.Text());
        bool overwritten = velmira::EqualsNoCase(section, "CurrentSetting") && velmira::EqualsNoCase(key, "CurrentSN");
        Check(overwritten || again.GetInt(section, key, -1) == 42);
        Check(again.GetInt("CurrentSetting", "CurrentSN", -1) == 17);
    }

    InfFile inf = InfFile::Parse(text);
    (void)inf.GetIntField("OEM", "VID");
    if (auto s = inf.GetStringField("OEM", "COMPUTER_NAME"))
        Check(s->size() <= InfFile::kMaxStringField);
    (void)inf.HasLine("OEM", "HIGH_POWER_ENABLE");
    return 0;
}
