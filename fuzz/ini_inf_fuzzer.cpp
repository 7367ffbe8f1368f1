// Feeds arbitrary bytes to the INI and INF readers as the station file and checks the
// properties the station relies on: parsing never fails, an untouched document gives
// back its bytes, and a written key reads back as written while the other lines stay.
// The same bytes then go through the station-section reader and the settings loader
// (as MP.INI at start-up), whose results must keep their ranges, and into the
// setting-sector image, which must never carry a password byte.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/operator_prompt.h"
#include "config/setting_sector_image.h"
#include "config/settings_file.h"
#include "config/station_config.h"
#include "config/station_paths.h"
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

class SilentPrompt final : public velmira::OperatorPrompt {
public:
    void ShowMessage(std::string_view, Icon) override {}
    bool AskYesNo(std::string_view) override { return false; }
};

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

void CheckStationReaders(const IniDocument& doc, const InfFile& inf)
{
    velmira::StationValues values;
    velmira::StationPaths paths;  // no working folder: a named CD-ROM image is not found
    paths.WorkDir = "/nonexistent-velmira-fuzz";
    SilentPrompt prompt;
    velmira::PresetFeatureOptions(values.station.Options);
    velmira::ReadStationSections(doc, inf, paths, values);
    Check(values.settings.RecordSize == velmira::kSettingsRecordSize);

    velmira::LoadProductionSettings(doc, values, prompt);
    const velmira::ProductionSettings& s = values.settings;
    Check(InRange(s.FlashCEIndex, 0, 3) && InRange(s.FlashTypeIndex, 0, 7) && InRange(s.SortingMethodIndex, 0, 13));
    Check(InRange(s.SortingPageMode, 0, 8) && InRange(s.FlashTimingIndex, 0, 4) && InRange(s.ReadWriteTest, 0, 100));
    Check(InRange(s.Partition1, 0, 1) && InRange(s.Partition2, 0, 2) && s.SNLength >= 13);

    const velmira::SettingSectorImage image = velmira::BuildSettingSectorImage(s);
    for (std::size_t i = 512; i < 533; ++i)
        Check(image[i] == 0);
    for (std::size_t entry = 0; entry < 4; ++entry)
        for (std::size_t i = 0; i < 21; ++i)
            Check(image[848 + entry * 54 + i] == 0);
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

    CheckStationReaders(IniDocument::Parse(text), inf);
    return 0;
}
