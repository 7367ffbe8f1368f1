/*
 * Fills the record and the station's option bytes from the station INI file. ReadStationConfig
 * loads the file, ReadStationFile presets a few option bytes and reports a file that could not be
 * loaded, and ReadStationSections then reads section by section. The same text is read in two
 * ways: through InfFile, where an absent key usually leaves the earlier value, and through
 * IniDocument, where it takes a given default. Section order matters, because later sections
 * replace fields set by earlier ones.
 */
#include "config/station_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "config/operator_prompt.h"
#include "config/station_paths.h"
#include "platform/ascii_text.h"
#include "platform/inf_reader.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr const char* kOem = "OEM";
constexpr const char* kFeature = "FEATURE_SETTING";

// The result has exactly `length` characters: for 4, "AB" gains two blanks and "ABCDE" becomes
// "ABCD".
std::string PadOrCut(std::string text, std::size_t length)
{
    text.resize(length, ' ');
    return text;
}

// One ID key of section FEATURE_SETTING: where it goes and how.
enum class Store { U8, U16, U32, Id15, LowBits, OrNonZero, Flag };
// `at` is the byte offset in the option bytes, `def` applies when the key is absent, and `bit` is
// used by Store::Flag alone.
struct IdKey {
    int id;
    std::size_t at;
    Store store;
    int def;
    uint8_t bit = 0;
};

// Rows are stored from top to bottom and several share a byte. ID25 writes byte 88 before IDs 29,
// 30, 31 and 33 set or clear their single bits in it, and ID27 writes byte 90 before ID28. Moving
// a flag above its byte's main row could let that row change the flag again.
constexpr IdKey kIdKeys[] = {
    {1, 30, Store::U16, 66},          {2, 28, Store::U8, 38},           {3, 24, Store::U32, 0xFFFF},
    {4, 38, Store::U8, 255},          {5, 39, Store::U8, 0},            {6, 54, Store::U8, 4},
    {7, 50, Store::U16, 66},          {8, 48, Store::U8, 38},           {9, 44, Store::U32, 1},
    {10, 52, Store::U8, 7},           {11, 53, Store::U8, 0},           {12, 40, Store::U16, 0},
    {13, 0, Store::U32, 1},           {14, 4, Store::U32, 255},         {15, 60, Store::Id15, 0},
    {16, 64, Store::U32, 0},          {17, 68, Store::U32, 0},          {18, 72, Store::U32, 0},
    {19, 76, Store::U32, 0},          {20, 80, Store::U32, 0},          {21, 84, Store::U8, 0},
    {22, 85, Store::U8, 211},         {23, 86, Store::U8, 0},           {24, 87, Store::U8, 1},
    {25, 88, Store::LowBits, 1},      {26, 89, Store::U8, 255},         {27, 90, Store::OrNonZero, 0},
    {28, 90, Store::Flag, 1, 0x04},   {29, 88, Store::Flag, 1, 0x04},   {30, 88, Store::Flag, 0, 0x08},
    {31, 88, Store::Flag, 0, 0x10},   {32, 91, Store::U8, 15},          {33, 88, Store::Flag, 0, 0x20},
    {34, 92, Store::U8, 255},         {35, 93, Store::Flag, 0, 0x01},   {36, 93, Store::Flag, 0, 0x02},
};

void StoreId(FeatureOptions& o, const IdKey& k, int value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    switch (k.store) {
    case Store::U8: o.SetU8(k.at, v); break;
    case Store::U16: o.SetU16(k.at, v); break;
    case Store::U32: o.SetU32(k.at, v); break;
    // When the low seven bits are 0 to 2, only those bits and bit 7 survive: 0x182 is stored as
    // 0x82. Otherwise the whole value is kept, so 0x103 stays 0x103.
    case Store::Id15: o.SetU32(k.at, (v & 0x7F) <= 2 ? (v & 0x87) : v); break;
    // Only the two low bits are cleared first, but the value's whole low byte is merged in. With
    // 0x04 in the byte, a value of 1 gives 0x05 and 0x13 gives 0x17.
    case Store::LowBits: o.SetU8(k.at, (o.U8(k.at) & ~3u) | (v & 0xFF)); break;
    case Store::OrNonZero: o.SetU8(k.at, (o.U8(k.at) & ~3u) | (v != 0 ? (v & 0xFF) : 0)); break;
    case Store::Flag: o.SetBit(k.at, k.bit, v != 0); break;
    }
}

// Not a plain shift: 1 becomes 4, while 2, 3 and 4 move down by one. Anything else, including the
// 0 used for an absent or unreadable ID0, gives 0.
uint8_t MapId0(int value)
{
    switch (value) {
    case 1: return 4;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

int SaturateToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A "%d" read at the start of `text`: blanks, an optional sign, decimal digits; `text`
// then starts after the number. A number beyond 32 bits stays at the nearest 32-bit
// value (the file is outside input: no overflow). Nothing when no digit follows.
std::optional<int> ScanInt(std::string_view& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // `text` is still untouched here, so after a failure the caller sees the original text, blanks
    // and sign included.
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    int64_t n = 0;
    // The cap at each step keeps n * 10 from overflowing however many digits follow, and 2^32 lies
    // beyond the int range, so the final clamp still takes effect. "99999999999" yields 2147483647
    // with all its digits consumed.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), int64_t{1} << 32);
    text.remove_prefix(i);
    return SaturateToInt(negative ? -n : n);
}

// Returns the image's size in 512-byte sectors, or 0 when there is no usable image.
long CdromSizeSectors(const std::filesystem::path& image)
{
    // Only a regular file is an image (opening a device or a pipe could wait forever).
    std::error_code ec;
    if (image.empty() || !std::filesystem::is_regular_file(image, ec))
        return 0;
    // Opened only to prove that the file can be read; its size alone would not show that.
    std::FILE* f = std::fopen(image.c_str(), "rb");
    if (!f)
        return 0;
    std::fclose(f);
    auto length = std::filesystem::file_size(image, ec);
    if (ec)
        return 0;
    // Rounds up to whole 2048-byte CD blocks of four sectors each: 2049 bytes take two blocks,
    // hence 8 sectors.
    return static_cast<long>((length + 2047) / 2048 * 4);
}

} // namespace

// Matches by prefix and with regard to case; the first nickname that fits decides. Entry 0 gives
// 0x20 and entry 7 gives 0x1000, and 0 means no operator was recognised.
uint16_t OperatorFlagFor(std::string_view nickname)
{
    for (std::size_t i = 0; i < 8; ++i) {
        std::string_view nick = kOperatorNicknames[i];
        // The last nickname is compared by its first five characters only, so longer spellings of
        // it match too.
        if (i == 7)
            nick = nick.substr(0, 5);
        if (nickname.substr(0, nick.size()) == nick)
            return static_cast<uint16_t>(0x20u << i);
    }
    return 0;
}

// Splits a text such as "Samsung 8G*2" into maker 0xEC, 8 * 128 = 1024 MB and a count of 2. The
// three results are zeroed first, so a text that stops making sense halfway keeps the parts
// already found and leaves the others 0.
void ParseExpectedFlash(std::string_view value, StationConfig& station)
{
    station.ExpectedFlashMaker = 0;
    station.ExpectedChipMB = 0;
    station.ExpectedCECount = 0;
    const std::string upper = ToUpperAscii(value);
    static constexpr struct {
        const char* name;
        uint8_t code;
    } kMakers[] = {{"TOSHIBA", 0x98}, {"SAMSUNG", 0xEC}, {"SANDISK", 0x01}, {"HYNIX", 0xAD}, {"MICRON", 0x2C},
                   {"INTEL", 0x89},   {"Q9", 0x3B},      {"RENESAS", 0x07}, {"ST", 0x20}};
    // List order decides, not the position in the text, so the two-letter "ST" is tried last,
    // after every longer name.
    for (const auto& m : kMakers)
        if (upper.find(m.name) != std::string::npos) {
            station.ExpectedFlashMaker = m.code;
            break;
        }
    // The size part is the word that holds "G*" (Gbit) or "M*" (Mbit) after the name.
    bool gbit = upper.find("G*") != std::string::npos;
    std::size_t marker = upper.find(gbit ? "G*" : "M*");
    if (marker == std::string::npos)
        return;
    // The size must follow a blank; without one before the marker, size and count stay 0.
    std::size_t blank = upper.rfind(' ', marker);
    if (blank == std::string::npos)
        return;
    // "%dG*%d" or "%dM*%d": the size, the marker, the count.
    std::string_view rest = std::string_view(upper).substr(blank + 1);
    const std::optional<int> size = ScanInt(rest);
    if (!size)
        return;
    // A Gbit is 128 MB. The product is formed in 64 bits because a size already held at the int
    // limit would overflow. Mbit sizes divide by 8 and drop the remainder: 512 gives 64, 4 gives
    // 0.
    station.ExpectedChipMB = gbit ? SaturateToInt(int64_t{*size} * 128) : *size / 8;
    // The marker must come directly after the digits. In "16xG*2" the size is kept as 2048 MB, but
    // the count stays 0.
    if (rest.substr(0, 2) != (gbit ? "G*" : "M*"))
        return;
    rest.remove_prefix(2);
    if (const std::optional<int> count = ScanInt(rest))
        station.ExpectedCECount = *count;
}

// The code is the position in the list plus one, so reordering the names changes the stored codes.
// The comparison is by prefix and case-sensitive; an unknown text gives 0.
uint8_t FlashOptionCodeFor(std::string_view value)
{
    static constexpr const char* kCodes[] = {"MLC41", "ALL123", "MLC42TSB", "MLC43TSBID", "TSB90nm", "ALLTSBFLASH"};
    for (std::size_t i = 0; i < std::size(kCodes); ++i)
        if (value.substr(0, std::strlen(kCodes[i])) == kCodes[i])
            return static_cast<uint8_t>(i + 1);
    return 0;
}

std::string ReadStationString(const IniDocument& ini, std::string_view section, std::string_view key,
                              std::size_t length, bool pad)
{
    // The profile read first (enclosing quotes removed, so "" is empty), then the rules.
    std::string text = ini.GetString(section, key, " ", 200);
    // The comment is cut before quotes are looked at, so a semicolon inside quotes ends the text
    // as well.
    if (std::size_t semi = text.find(';'); semi != std::string::npos)
        text.resize(semi);
    // This also turns the " " default of an absent key into an empty text.
    while (!text.empty() && IsBlankByte(text.back()))
        text.pop_back();
    if (std::size_t open = text.find('"'); open != std::string::npos) {
        // The search starts two places after the opening quote, so a quoted part has at least one
        // character. `A "B" C` gives B; without a closing quote, everything after the opening one
        // is kept.
        std::size_t close = text.find('"', open + 2);
        text = close == std::string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open - 1);
    }
    length = std::min<std::size_t>(length, 200);
    if (text.size() > length)
        text.resize(length);
    // With padding, the result has the full length even for an absent key: Version then becomes
    // ten blanks.
    if (pad)
        text.resize(length, ' ');
    return text;
}

// These equal the defaults of ID13, ID14 and ID22 in kIdKeys. Setting them separately gives the
// option bytes these values even when there is no station file to read.
void PresetFeatureOptions(FeatureOptions& o)
{
    o.SetU32(FeatureOptions::kId13, 1);
    o.SetU32(FeatureOptions::kId14, 255);
    o.SetU8(FeatureOptions::kId22, 211);
}

void ReadStationSections(const IniDocument& ini, const InfFile& inf, const StationPaths& paths,
                         StationValues& values)
{
    ProductionSettings& s = values.settings;
    FeatureOptions& o = values.station.Options;
    // Discards whatever the record held, so production settings have to be loaded after this call.
    // The option bytes are not reset; only the ones written below change.
    s = ProductionSettings{};
    s.RecordSize = kSettingsRecordSize;
    s.ImageConstantOne = 1;

    // An empty result lets the callers below keep the current value, unlike iniInt, which assigns
    // its default.
    auto infInt = [&](const char* section, const char* key) { return inf.GetIntField(section, key); };
    auto infStr = [&](const char* section, const char* key) { return inf.GetStringField(section, key); };
    auto iniInt = [&](const char* section, const char* key, int def) { return ini.GetInt(section, key, def); };

    // ---- OEM
    s.Version = ReadStationString(ini, kOem, "Version", 10, true);
    if (auto v = infInt(kOem, "VID"))
        s.VID = static_cast<uint16_t>(*v);
    if (auto v = infInt(kOem, "PID"))
        s.PID = static_cast<uint16_t>(*v);
    if (auto v = infInt(kOem, "BOUNDARY_CHECK"))
        s.BOUNDARY_CHECK = static_cast<int>(*v);
    if (auto v = infInt(kOem, "BOUNDARY_CHECK_LOW"))
        s.BOUNDARY_CHECK_LOW = static_cast<int>(*v);
    s.COMPUTER_NAME = PadOrCut(infStr(kOem, "COMPUTER_NAME").value_or("0000"), 4);
    s.PRODUCTION_PLACE = PadOrCut(infStr(kOem, "PRODUCTION_PLACE").value_or("0000"), 4);
    if (auto v = infInt(kOem, "BOUNDARY_CLIP")) {
        s.BOUNDARY_CLIP = static_cast<int>(*v);
        o.SetU32(FeatureOptions::kBoundaryClip, static_cast<uint32_t>(*v));
    }
    // Exactly 1 turns FAT32 on, so 2 counts as off, whereas TEST and TEST_ALLBLOCK below accept
    // any non-zero value. Without the key, neither the record nor the option bytes are touched.
    if (auto v = infInt(kOem, "FAT32")) {
        s.FAT32 = *v == 1 ? 1 : 0;
        o.SetU32(FeatureOptions::kFat32, static_cast<uint32_t>(s.FAT32));
    }
    if (auto v = infInt(kOem, "FW_VERSION"))
        s.FW_VERSION = static_cast<uint8_t>(*v);
    if (auto v = infInt(kOem, "CONFIGURE_ONLY"))
        s.CONFIGURE_ONLY = *v == 1 ? 1 : 0;
    if (auto v = infInt(kOem, "TEST_DEVICE_NUMBER"))
        s.TEST_DEVICE_NUMBER = static_cast<uint8_t>(*v);
    // The presence of the line decides, not its value, and the byte is written in both cases.
    o.SetU8(FeatureOptions::kHighPower, inf.HasLine(kOem, "HIGH_POWER_ENABLE") ? 0x55 : 0);
    if (auto v = infStr(kOem, "Nickname"))
        s.OperatorFlags = OperatorFlagFor(*v);
    if (auto v = infStr(kOem, "Location"))
        s.Location = *v;
    if (auto v = infStr(kOem, "VENDOR_NAME"))
        s.VendorName = PadOrCut(*v, 8);
    if (auto v = infStr(kOem, "PRODUCT_NAME"))
        s.ProductName = PadOrCut(*v, 16);
    if (auto v = infInt(kOem, "TEST"))
        o.SetU32(FeatureOptions::kTest, *v != 0 ? 1 : 0);
    if (auto v = infInt(kOem, "TEST_ALLBLOCK"))
        o.SetU32(FeatureOptions::kTestAllBlock, *v != 0 ? 1 : 0);
    s.EnableSN = iniInt(kOem, "STRING_DESC_ENABLE", 1);
    s.Support_All_Q9_Model = iniInt(kOem, "Support_All_Q9_Model", 1);
    s.Support_UDRW2 = iniInt(kOem, "Support_UDRW2", 1);
    s.CHS_Mode = iniInt(kOem, "CHS_Mode", 0);
    s.DOSVolume = ReadStationString(ini, kOem, "DOS_Volume", 20, false);
    values.station.DefaultConfigPassword = ReadStationString(ini, kOem, "CONFIG_PASSWORD", 19, false);

    // ---- FEATURE_SETTING
    ParseExpectedFlash(ini.GetString(kFeature, "FLASH", "", 200), values.station);
    if (auto v = infStr(kFeature, "FLASH_OP")) {
        s.FlashOptionCode = FlashOptionCodeFor(*v);
        // Codes 4 to 6 (MLC43TSBID, TSB90nm, ALLTSBFLASH) replace the vendor, product and VID
        // taken from OEM, so this has to run after that section. The PID is kept.
        if (s.FlashOptionCode >= 4) {
            s.VendorName = "TOSHIBA";
            s.ProductName = "TransMemory";
            s.VID = 0x0930;
        }
    } else {
        // An absent FLASH_OP counts as ALL123, while a present but unknown text gives 0.
        s.FlashOptionCode = 2;
    }
    s.EraseAllFirst = iniInt(kFeature, "EraseAllFirst", 0);
    int id0 = 0;
    if (auto v = infStr(kFeature, "ID0")) {
        std::string_view text = *v;
        // Read as text so that only the leading number counts: "3 abc" gives 3, which MapId0 turns
        // into 2.
        id0 = ScanInt(text).value_or(0);
    }
    o.SetU8(FeatureOptions::kTiming, MapId0(id0));
    for (const IdKey& k : kIdKeys)
        StoreId(o, k, iniInt(kFeature, StrPrintf("ID%d", k.id).c_str(), k.def));
    s.ACTL = iniInt(kFeature, "ACTL", -1);

    // ---- ARCHAISM
    s.Check_ROM = iniInt("ARCHAISM", "Check_ROM", 1);
    s.DelayBeforeFlashFormat = iniInt("ARCHAISM", "DelayBeforeFlashFormat", 700);

    // ---- OPERATOR
    s.DisplayTestingTime = iniInt("OPERATOR", "DisplayTestingTime", 120);
    s.SNFormat = iniInt("OPERATOR", "SN_Format", 0);
    // Keeps the last four digits: 123456 starts at 3456.
    s.CurrentSN = iniInt("OPERATOR", "SN", 0) % 10000;
    s.SN_INC = iniInt("OPERATOR", "SN_INC", 1);

    // ---- CDROM
    s.CDROM_ISO = ReadStationString(ini, "CDROM", "CDROM_ISO", 120, false);
    std::filesystem::path iso = s.CDROM_ISO.str();
    // The resolved path serves only to measure the image; the record keeps the name as the file
    // gives it.
    if (!iso.empty() && iso.is_relative())
        iso = paths.WorkDir / iso;
    s.CDROM_ForceSize = static_cast<int>(s.CDROM_ISO.empty() ? 0 : CdromSizeSectors(iso));

    // ---- SECURE
    constexpr const char* kSecure = "SECURE";
    s.SecureEnabled = iniInt(kSecure, "SecureEnable", 0);
    // The SECURE keys are read only when the section is enabled; the other branch puts the same
    // fields into a defined off state.
    if (s.SecureEnabled != 0) {
        s.SecurePassword = ReadStationString(ini, kSecure, "SecurePassword", 20, false);
        s.SecurePasswordHint = ReadStationString(ini, kSecure, "SecurePasswordHint", 32, false);
        s.Partition2Size = iniInt(kSecure, "SecurePartitionSizeMB", 0);
        s.Partition1Size = iniInt(kSecure, "PublicPartitionSizeMB", 0);
        s.PostCopyPath2 = ReadStationString(ini, kSecure, "SecureCopyFolder", 120, false);
        s.PostCopyPath = ReadStationString(ini, kSecure, "PublicCopyFolder", 120, false);
        s.PublicAESEnable = iniInt(kSecure, "PublicAESEnable", 0);
        s.PublicAESKey = iniInt(kSecure, "PublicAESKey", 128);
        s.PublicSoftwareWP = iniInt(kSecure, "PublicSoftwareWP", 0);
        s.SecureAESEnable = iniInt(kSecure, "SecureAESEnable", 1);
        s.SecureAESKey = iniInt(kSecure, "SecureAESKey", 128);
        s.SecureSoftwareWP = iniInt(kSecure, "SecureSoftwareWP", 0);
        // Entry 0 repeats the main password and hint; entries 1 to 3 come from the numbered user
        // keys and are empty where those are absent.
        s.PasswordTable[0].Password = s.SecurePassword.view();
        s.PasswordTable[0].Hint = s.SecurePasswordHint.view();
        for (int user = 1; user <= 3; ++user) {
            PasswordEntry& e = s.PasswordTable[static_cast<std::size_t>(user)];
            e.Password = ReadStationString(ini, kSecure, StrPrintf("User%dPassword", user), 20, false);
            e.Hint = ReadStationString(ini, kSecure, StrPrintf("User%dPasswordHint", user), 32, false);
        }
        s.SetMaxRetryCount = iniInt(kSecure, "SetMaxRetryCount", 3);
        s.HID_Enable = static_cast<uint8_t>(iniInt(kSecure, "HID_Enable", 0));
        // The key name is the same as in OEM; only the section separates the second volume's label
        // from the first.
        s.DOSVolume2 = ReadStationString(ini, kSecure, "DOS_Volume", 20, false);
        s.Uart_BaudRate = iniInt(kSecure, "Uart_BaudRate", 9600);
    } else {
        s.SecurePassword.clear();
        s.SecurePasswordHint.clear();
        for (PasswordEntry& e : s.PasswordTable)
            e = PasswordEntry{};
        s.PostCopyPath.clear();
        s.PostCopyPath2.clear();
        s.DOSVolume2.clear();
        s.Partition1Size = 0;
        s.Partition2Size = 0;
        // SecureAESEnable is 0 here, although its default is 1 once the section is enabled.
        s.PublicAESEnable = s.PublicSoftwareWP = s.SecureAESEnable = s.SecureSoftwareWP = 0;
        s.HID_Enable = 0;
        s.PublicAESKey = s.SecureAESKey = 128;
        s.Uart_BaudRate = 9600;
    }

    // ---- ISP
    s.FirmwareCodeFile = ReadStationString(ini, "ISP", "CODE", 200, false);

    // ---- TWO_DISKS
    s.TwoDisks = iniInt("TWO_DISKS", "Enable2Disks", 0);
    // Runs after SECURE and wins over it: with two disks enabled, both sizes are replaced, and an
    // absent size key gives 0 rather than the SECURE size.
    if (s.TwoDisks != 0) {
        s.Partition1Size = iniInt("TWO_DISKS", "Disk1SizeMB", 0);
        s.Partition2Size = iniInt("TWO_DISKS", "Disk2SizeMB", 0);
    }
}

// `station` may be null, meaning the file could not be loaded. The operator is then told and false
// is returned, with the option presets applied but the record left as it was.
bool ReadStationFile(const IniDocument* station, const StationPaths& paths, StationValues& values,
                     OperatorPrompt& prompt)
{
    PresetFeatureOptions(values.station.Options);
    if (!station) {
        prompt.ShowMessage(StrPrintf("INI file [%s] is missing", paths.StationFile.c_str()),
                           OperatorPrompt::Icon::Error);
        return false;
    }
    ReadStationSections(*station, InfFile::Parse(station->Text()), paths, values);
    return true;
}

bool ReadStationConfig(const StationPaths& paths, StationValues& values, OperatorPrompt& prompt)
{
    const std::optional<IniDocument> station = IniDocument::Load(paths.StationFile);
    // The pointer refers to the local document, which lives until the call returns.
    return ReadStationFile(station ? &*station : nullptr, paths, values, prompt);
}

} // namespace velmira
