#include "config/settings_file.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "config/operator_prompt.h"
#include "config/operator_texts.h"
#include "config/station_paths.h"
#include "platform/ascii_text.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr int kSavedBins = 5;
constexpr int kCeCounts[4] = {0, 1, 2, 4};

std::string BinKey(int n) { return StrPrintf("AutoDiskSize-%d", n); }

int RandomStartSN()
{
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

class SectionReader {
public:
    explicit SectionReader(const IniDocument& doc) : doc_(doc) {}
    int Int(const char* key, int def) const { return doc_.GetInt(kSettingsSection, key, def); }
    int Ranged(const char* key, int def, int lo, int hi) const
    {
        int v = Int(key, def);
        return (v < lo || v > hi) ? 0 : v;
    }
    int Bool(const char* key, int def) const { return Int(key, def) != 0 ? 1 : 0; }
    std::string Str(const char* key, std::size_t maxChars, std::string_view def = "") const
    {
        return doc_.GetString(kSettingsSection, key, def, maxChars + 1);
    }

private:
    const IniDocument& doc_;
};

} // namespace

const std::vector<std::string>& SettingsKeys()
{
    // The keys a save writes, in its order, then those it only reads.
    static const std::vector<std::string> keys = [] {
        IniDocument written;
        WriteSettingsSection(ProductionSettings{}, FlashSelection{}, written);
        std::vector<std::string> k = written.Keys(kSettingsSection);
        for (int n = kSavedBins + 1; n <= kAutoDiskSizeBins; ++n)
            k.push_back(BinKey(n));
        k.push_back("DoubleCheckISP");
        k.push_back("AutoHPMode");
        return k;
    }();
    return keys;
}

bool IsSettingsKey(std::string_view key)
{
    for (const std::string& k : SettingsKeys())
        if (EqualsNoCase(k, key))
            return true;
    return false;
}

void SetLed(ProductionSettings& s, int led)
{
    s.LedFlag = led != 0 ? 1 : 0;
    s.LedBlink = led != 0 ? 100 : 0;
}

uint8_t TimingCodeFor(int flashTimingIndex)
{
    static constexpr uint8_t kCodes[5] = {0, 4, 1, 2, 3};
    return flashTimingIndex >= 0 && flashTimingIndex < 5 ? kCodes[flashTimingIndex] : 0;
}

uint8_t SpecialOptionByte(const ProductionSettings& s)
{
    if (s.CopyBack == 0 && s.CacheProgram == 1 && s.TwoPlaneMode == 1)
        return 0xDB;
    return static_cast<uint8_t>((s.CopyBack == 0 ? 8 : 0) | (s.CacheProgram == 0 ? 4 : 0));
}

void ApplyDerivedValues(StationValues& v, bool saving)
{
    ProductionSettings& s = v.settings;
    FeatureOptions& o = v.station.Options;
    v.station.ExpectedCECount = s.FlashCEIndex >= 0 && s.FlashCEIndex < 4 ? kCeCounts[s.FlashCEIndex] : 0;
    s.CdromEnabled = s.Partition1 == 1 ? 1 : 0;
    s.SecureEnabled = s.Partition2 == 2 ? 1 : 0;
    s.TwoDisks = (s.Partition1 == 0 && s.Partition2 == 1) ? 1 : 0;
    if (s.FlashTypeIndex == 1)
        s.EraseAllFirst = 1;
    else if (saving)
        s.EraseAllFirst = 0;
    SetLed(s, s.LedFlag);
    o.SetU32(FeatureOptions::kId13, s.OptimizeIndex == 1 ? 0 : 1);
    o.SetU32(FeatureOptions::kId14, s.OptimizeIndex == 1 ? 0 : 0xFF);
    o.SetU8(FeatureOptions::kTiming, TimingCodeFor(s.FlashTimingIndex));
    if (!saving)
        o.SetU32(FeatureOptions::kId17, s.DisplayBinCode == 0 ? 1 : 0);
    o.SetU32(FeatureOptions::kId20, static_cast<uint32_t>(s.ExtraReserveBlocks));
    o.SetU8(FeatureOptions::kId22, SpecialOptionByte(s));
    o.SetBit(FeatureOptions::kFlags88, FeatureOptions::kBitId29, s.TwoPlaneMode != 0);
    o.SetBit(FeatureOptions::kFlags90, FeatureOptions::kBitId28, s.FlashRegisterCheck != 0);
}

void LoadProductionSettings(const IniDocument& doc, StationValues& v, OperatorPrompt& prompt)
{
    ProductionSettings& s = v.settings;
    const SectionReader r(doc);

    s.FlashIndex = r.Int("FlashIndex", 0);
    s.FlashCEIndex = r.Ranged("FlashCEIndex", 0, 0, 3);

    s.FlashTypeIndex = r.Ranged("FlashTypeIndex", 2, 0, 7);
    s.SortingMethodIndex = r.Ranged("SortingMethodIndex", 1, 0, 13);
    s.SortingPatternNumber = r.Ranged("SortingPatternNumber", 1, 0, 7);
    s.SortingECCIndex = r.Ranged("SortingECCIndex", 2, 0, 8);
    s.SortingPageMode = r.Ranged("SortingPageMode", 0, 0, 8);
    s.FlashTimingIndex = r.Ranged("FlashTimingIndex", 0, 0, 4);

    s.CopyBack = r.Bool("CopyBack", 0);
    s.CacheProgram = r.Bool("CacheProgram", 0);
    s.TwoPlaneMode = r.Bool("2PlaneMode", 0);
    s.OptimizeIndex = r.Bool("OptimizeIndex", 0);
    s.UseOldTable = r.Bool("UseOldTable", 1);
    s.FlashRegisterCheck = r.Bool("FlashRegisterCheck", 0);
    s.ForceCE = r.Bool("ForceCE", 1);

    SetLed(s, r.Int("LED", 0));
    s.VID = static_cast<uint16_t>(r.Int("VID", 0x0C76));
    s.PID = static_cast<uint16_t>(r.Int("PID", 5));
    s.VendorName = r.Str("VendorName", 8);
    s.ProductName = r.Str("ProductName", 16);

    s.EnableSN = r.Bool("EnableSN", 1);
    s.SNFormat = r.Ranged("SNFormat", 0, 0, 3);
    s.SNLength = r.Int("SNLength", 13);
    if (s.SNLength < 13) {
        prompt.ShowMessage(kSNLengthMessage, OperatorPrompt::Icon::Warning);
        s.SNLength = 13;
    }
    s.CurrentSN = r.Int("CurrentSN", RandomStartSN());
    s.FixedSN = r.Str("FixedSN", 20);
    s.SNPrefix = r.Str("SNPrefix", 12);

    s.DiskSizeMode = r.Ranged("DiskSizeMode", 1, 0, 2);
    s.DOSVolume = r.Str("DOSVolume", 11);
    s.DOSVolume2 = r.Str("DOSVolume2", 11);
    s.ReadWriteTest = r.Ranged("ReadWriteTest", 0, 0, 100);
    s.ReadWriteTest_AutoRepair = r.Int("ReadWriteTest_AutoRepair", 0);
    s.ReadWriteTest_AutoRepair_RetryCount = r.Int("ReadWriteTest_AutoRepair_RetryCount", 10);
    s.ReadWriteTest_AutoRepair_ReCheck = r.Int("ReadWriteTest_AutoRepair_ReCheck", 0);
    v.flash.Flash = r.Str("Flash", 39);
    v.flash.FlashID = r.Str("FlashID", 39);

    s.CDROM_ISO = r.Str("CDROM_ISO", 199);
    s.CDROM_ForceSize = r.Int("CDROM_ForceSize", 0);
    s.EnablePostCopy = r.Bool("EnablePostCopy", 0);
    s.PostCopyPath = r.Str("PostCopyPath", 119);
    s.EnablePostCopy2 = r.Bool("EnablePostCopy2", 0);
    s.PostCopyPath2 = r.Str("PostCopyPath2", 119);

    s.Partition1 = r.Ranged("Partition-1", 0, 0, 1);
    s.Partition2 = r.Ranged("Partition-2", 0, 0, 2);
    s.Partition1_ReadOnly = r.Int("Partition-1_ReadOnly", 0);
    s.Partition2_ReadOnly = r.Int("Partition-2_ReadOnly", 0);
    s.Partition1Size = r.Int("Partition-1-Size", 0);
    s.Partition2Size = r.Int("Partition-2-Size", 0);

    s.SecurePassword = r.Str("SecurePassword", 20);
    s.DisplayBinCode = r.Int("DisplayBinCode", 0);
    for (int n = 1; n <= kAutoDiskSizeBins; ++n)
        s.AutoDiskSize[static_cast<std::size_t>(n - 1)] = r.Int(BinKey(n).c_str(), 0);

    s.ExtraReserveBlocks = r.Int("ExtraReserveBlocks", 0);

    s.EnableConfigPassword = r.Bool("EnableConfigPassword", 0);
    if (s.EnableConfigPassword == 1)
        s.ConfigPassword = r.Str("ConfigPassword", 19, kDefaultConfigPassword);
    else
        s.ConfigPassword = kDefaultConfigPassword;

    s.CleanDataOnRemoveDevice = r.Int("CleanDataOnRemoveDevice", 1);
    s.DoubleCheckISP = r.Int("DoubleCheckISP", 0);
    s.AutoHPMode = r.Int("AutoHPMode", 2);

    ApplyDerivedValues(v, false);
}

void LoadProductionSettings(const std::filesystem::path& path, StationValues& values, OperatorPrompt& prompt)
{
    LoadProductionSettings(IniDocument::Load(path).value_or(IniDocument{}), values, prompt);
}

FlashSelection DeriveFlashSelection(int flashIndex, const std::filesystem::path& catalogue, std::string_view autoText)
{
    FlashSelection sel;
    sel.Flash = autoText.substr(0, 39);
    if (flashIndex == 0)
        return sel;
    std::ifstream in(catalogue, std::ios::binary);
    if (!in)
        return sel;
    // Lines of up to 199 characters; every line holding a comma counts.
    std::string line;
    std::string last;
    int count = 0;
    while (count < flashIndex && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        last = line.substr(0, 199);
        if (last.find(',') != std::string::npos)
            ++count;
    }
    std::size_t comma = last.find(',');
    if (comma == std::string::npos)
        return sel;
    sel.Flash = std::string_view(last).substr(0, std::min<std::size_t>(comma, 49));
    if (comma + 3 < last.size())
        sel.FlashID = std::string_view(last).substr(comma + 3, 47);
    return sel;
}

void WriteSettingsSection(const ProductionSettings& s, const FlashSelection& flash, IniDocument& doc)
{
    auto put = [&](const char* key, std::string_view value) { doc.Set(kSettingsSection, key, value); };
    auto num = [&](const char* key, long value) { put(key, std::to_string(value)); };
    num("FlashIndex", s.FlashIndex);
    num("FlashCEIndex", s.FlashCEIndex);
    num("FlashTypeIndex", s.FlashTypeIndex);
    num("SortingMethodIndex", s.SortingMethodIndex);
    num("SortingPatternNumber", s.SortingPatternNumber);
    num("SortingPageMode", s.SortingPageMode);
    num("SortingECCIndex", s.SortingECCIndex);
    num("FlashTimingIndex", s.FlashTimingIndex);
    num("CopyBack", s.CopyBack);
    num("CacheProgram", s.CacheProgram);
    num("2PlaneMode", s.TwoPlaneMode);
    num("ForceCE", s.ForceCE);
    num("OptimizeIndex", s.OptimizeIndex);
    num("FlashRegisterCheck", s.FlashRegisterCheck);
    num("UseOldTable", s.UseOldTable);
    num("LED", s.LedBlink);
    num("ReadWriteTest", s.ReadWriteTest);
    num("ReadWriteTest_AutoRepair", s.ReadWriteTest_AutoRepair);
    num("ReadWriteTest_AutoRepair_RetryCount", s.ReadWriteTest_AutoRepair_RetryCount);
    num("ReadWriteTest_AutoRepair_ReCheck", s.ReadWriteTest_AutoRepair_ReCheck);
    num("ExtraReserveBlocks", s.ExtraReserveBlocks);
    num("VID", s.VID);
    num("PID", s.PID);
    put("VendorName", s.VendorName);
    put("ProductName", s.ProductName);
    num("EnableSN", s.EnableSN);
    num("SNFormat", s.SNFormat);
    num("SNLength", s.SNLength);
    put("FixedSN", s.FixedSN);
    put("SNPrefix", s.SNPrefix);
    num("CurrentSN", s.CurrentSN);
    num("DiskSizeMode", s.DiskSizeMode);
    put("DOSVolume", s.DOSVolume);
    put("DOSVolume2", s.DOSVolume2);
    put("CDROM_ISO", s.CDROM_ISO);
    num("CDROM_ForceSize", s.CDROM_ForceSize);
    num("EnablePostCopy", s.EnablePostCopy);
    put("PostCopyPath", s.PostCopyPath);
    num("EnablePostCopy2", s.EnablePostCopy2);
    put("PostCopyPath2", s.PostCopyPath2);
    put("SecurePassword", s.SecurePassword);
    num("Partition-1", s.Partition1);
    num("Partition-2", s.Partition2);
    num("Partition-1-Size", s.Partition1Size);
    num("Partition-2-Size", s.Partition2Size);
    num("Partition-1_ReadOnly", s.Partition1_ReadOnly);
    num("Partition-2_ReadOnly", s.Partition2_ReadOnly);
    num("CleanDataOnRemoveDevice", s.CleanDataOnRemoveDevice);
    num("EnableConfigPassword", s.EnableConfigPassword);
    put("ConfigPassword", s.ConfigPassword);
    num("DisplayBinCode", s.DisplayBinCode);
    put("Flash", flash.Flash);
    put("FlashID", flash.FlashID);
    for (int n = 1; n <= kSavedBins; ++n)
        num(BinKey(n).c_str(), s.AutoDiskSize[static_cast<std::size_t>(n - 1)]);
}

SaveResult SaveProductionSettings(const std::filesystem::path& target, const StationPaths& paths,
                                  StationValues& v, const OperatorTexts& texts, OperatorPrompt& prompt,
                                  std::string* error)
{
    // Whether the file can be read is asked without opening it (opening a FIFO blocks).
    if (target.string() != paths.StationFile.string() && ::access(target.c_str(), R_OK) == 0 &&
        !prompt.AskYesNo(kOverwriteQuestion))
        return SaveResult::Declined;
    ApplyDerivedValues(v, true);
    v.station.Options.SetU32(FeatureOptions::kTest, 0);
    v.station.Options.SetU32(FeatureOptions::kTestAllBlock, 0);
    v.settings.TEST_DEVICE_NUMBER = 16;
    v.flash = DeriveFlashSelection(v.settings.FlashIndex, paths.FlashListPath, texts.AutoSelectFlash());

    bool ok = UpdateProfile(target, [&](IniDocument& doc) { WriteSettingsSection(v.settings, v.flash, doc); },
                            error);
    return ok ? SaveResult::Saved : SaveResult::Failed;
}

std::filesystem::path ExportFileName(const std::filesystem::path& chosen)
{
    std::string name = ToUpperAscii(chosen.filename().string());
    if (name.find(".INI") == std::string::npos)
        name = StrPrintf("%s.INI", name.c_str());
    return chosen.parent_path() / name;
}

bool ApplySettingOverrides(IniDocument& doc, const std::vector<std::string>& overrides, std::string* error)
{
    for (const std::string& item : overrides) {
        std::size_t eq = item.find('=');
        std::string_view name = TrimBlanks(std::string_view(item).substr(0, eq));
        if (eq == std::string::npos || name.empty()) {
            if (error)
                *error = "a setting override reads Key=Value or SECTION/Key=Value: " + item;
            return false;
        }
        std::string_view value = std::string_view(item).substr(eq + 1);
        std::string_view section = kSettingsSection;
        std::size_t slash = name.find('/');
        if (slash != std::string_view::npos) {
            section = TrimBlanks(name.substr(0, slash));
            name = TrimBlanks(name.substr(slash + 1));
        } else if (!IsSettingsKey(name)) {
            if (error)
                *error = "unknown setting: " + std::string(name);
            return false;
        }
        if (section.empty() || name.empty() || section.find_first_of("[]") != std::string_view::npos) {
            if (error)
                *error = "a setting override reads Key=Value or SECTION/Key=Value: " + item;
            return false;
        }
        doc.Set(section, name, value);
    }
    return true;
}

} // namespace velmira
