// The setting-sector image and the option block of a sample station file, checked
// against bytes written out by hand from the two layouts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/setting_sector_image.h"
#include "config/settings_file.h"
#include "config/station_config.h"
#include "config/station_paths.h"
#include "platform/inf_reader.h"
#include "platform/ini_profile.h"
#include "recording_prompt.h"

namespace velmira {
namespace {

// One text serves as both the INI and the INF input. Some items appear twice on purpose, such as
// SecurePassword in [SECURE] and [CurrentSetting], to show which one wins. VID and PID stand only
// in [OEM], so the settings must take their defaults, 3190 and 5, and not 0x1234 and 0x0011.
const char* kSampleStation = R"([OEM]
Version = 1.0
VID = 0x1234
PID = 0x0011
BOUNDARY_CHECK = 100
BOUNDARY_CHECK_LOW = 0x20
COMPUTER_NAME = AB
PRODUCTION_PLACE = TPE1X
BOUNDARY_CLIP = 7
FAT32 = 1
FW_VERSION = 0x1A5
CONFIGURE_ONLY = 1
TEST_DEVICE_NUMBER = 3
HIGH_POWER_ENABLE = 0
Nickname = Chen
Location = Hsinchu
VENDOR_NAME = ACME
PRODUCT_NAME = Stick
TEST = 5
CHS_Mode = 2
DOS_Volume = OEMVOL

[FEATURE_SETTING]
FLASH = SAMSUNG K9G8G 8G*2
FLASH_OP = MLC41
ID0 = 3
ID1 = 300
ID25 = 3
ID29 = 0
ID32 = 9
ACTL = 5

[ARCHAISM]
DelayBeforeFlashFormat = 500

[OPERATOR]
SN = 123456
SN_INC = 2

[SECURE]
SecureEnable = 1
SecurePassword = secret
SecurePasswordHint = the hint
SecurePartitionSizeMB = 64
User1Password = u1pass
User1PasswordHint = hint one
SetMaxRetryCount = 5

[ISP]
CODE = fw.bin

[CurrentSetting]
FlashCEIndex=2
FlashTypeIndex=2
FlashTimingIndex=1
CopyBack=0
CacheProgram=1
2PlaneMode=1
LED=7
VendorName=VELMIRA
ProductName=Flash Disk
SNFormat=3
SNLength=16
CurrentSN=77
DOSVolume=VELMIRA
Partition-2=2
Partition-2-Size=128
SecurePassword=s3cret
AutoDiskSize-1=4000
AutoDiskSize-20=8
ReadWriteTest=10
ExtraReserveBlocks=12
FlashRegisterCheck=1
)";

// A run of expected bytes, with its offset counted from the start of the image.
struct Bytes {
    std::size_t at;
    std::vector<uint8_t> bytes;
};

// The terminating zero is not part of the run. It is still checked, since ExpectBytes wants zero
// wherever no run is given.
Bytes Text(std::size_t at, const char* text)
{
    return {at, std::vector<uint8_t>(text, text + std::strlen(text))};
}

// N comes from the array passed in, so the same helper serves the sector image and the option
// block. The expected bytes start as zeros, which makes each table a complete description: a byte
// no run covers must be zero. Runs are copied without a bounds check, so offset plus length must
// stay within N, and a later run replaces an earlier one where they overlap.
template <std::size_t N>
void ExpectBytes(const std::array<uint8_t, N>& actual, const std::vector<Bytes>& table)
{
    std::array<uint8_t, N> expected{};
    for (const Bytes& b : table)
        for (std::size_t i = 0; i < b.bytes.size(); ++i)
            expected[b.at + i] = b.bytes[i];
    // EXPECT rather than ASSERT lets the loop go on, so one failing run lists every offset that
    // differs.
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "offset " << i;
}

TEST(SettingSectorImage, SampleStationMatchesTheLayoutByteForByte)
{
    // Three stages fill the same record in turn: presets, then the station sections, then
    // [CurrentSetting]. The expected values below depend on that order, for example ID29 = 0 in
    // [FEATURE_SETTING] gives way to 2PlaneMode=1.
    StationValues values;
    StationPaths paths;
    test::RecordingPrompt prompt;
    PresetFeatureOptions(values.station.Options);
    ReadStationSections(IniDocument::Parse(kSampleStation), InfFile::Parse(kSampleStation), paths, values);
    LoadProductionSettings(IniDocument::Parse(kSampleStation), values, prompt);
    // SNLength=16 is long enough, so the load has no reason to report it.
    EXPECT_TRUE(prompt.messages.empty());

    // Numbers are stored low byte first: 1972 is 0x07B4 and becomes B4 07, 4000 is 0x0FA0 and
    // becomes A0 0F. The twenty AutoDiskSize values take four bytes each, so number 20 lies at
    // 1376 + 19 * 4 = 1452. The password hints have entries but the passwords have none, so the
    // image must hold zeros rather than their text.
    ExpectBytes(BuildSettingSectorImage(values.settings),
                {
                    {0, {0xB4, 0x07}},                // RecordSize 1972
                    {2, {0x76, 0x0C}},                // VID 3190 from CurrentSetting
                    {4, {0x05, 0x00}},                // PID default 5
                    {6, {0x80, 0x00}},                // third nickname
                    {8, {100}},                       // BOUNDARY_CHECK
                    {12, {0x20}},                     // BOUNDARY_CHECK_LOW
                    {16, {7}},                        // BOUNDARY_CLIP
                    {20, {1}},                        // CONFIGURE_ONLY
                    Text(28, "AB  "),                 // COMPUTER_NAME padded
                    Text(33, "TPE1"),                 // PRODUCTION_PLACE cut
                    {44, {1}},                        // FAT32
                    {48, {0xA5}},                     // FW_VERSION low byte
                    Text(49, "VELMIRA"),              // VendorName
                    Text(58, "Flash Disk"),           // ProductName
                    {76, {1}},                        // EnableSN default
                    {84, {3}},                        // TEST_DEVICE_NUMBER
                    {85, {1}},                        // FLASH_OP MLC41
                    {112, {120}},                     // DisplayTestingTime default
                    {116, {1}},                       // constant
                    Text(124, "Hsinchu"),             // Location
                    {144, {1}},                       // Support_All_Q9_Model
                    {148, {1}},                       // Support_UDRW2
                    {152, {1}},                       // Check_ROM
                    Text(280, "1.0       "),          // Version, ten characters
                    {292, {0xF4, 0x01}},              // DelayBeforeFlashFormat 500
                    {508, {1}},                       // SecureEnabled from Partition-2
                    Text(533, "the hint"),            // SecurePasswordHint
                    {568, {128}},                     // Partition-2-Size
                    {828, {128}},                     // PublicAESKey
                    {836, {1}},                       // SecureAESEnable
                    {840, {128}},                     // SecureAESKey
                    Text(869, "the hint"),            // PasswordTable[0] hint
                    Text(923, "hint one"),            // PasswordTable[1] hint
                    {1068, {3}},                      // SNFormat
                    {1072, {16}},                     // SNLength
                    {1076, {77}},                     // CurrentSN
                    {1080, {2}},                      // SN_INC
                    {1084, {2}},                      // CHS_Mode
                    {1088, {5}},                      // ACTL
                    Text(1092, "fw.bin"),             // ISP CODE
                    Text(1292, "VELMIRA"),            // DOSVolume
                    {1336, {5}},                      // SetMaxRetryCount
                    {1340, {0x80, 0x25}},             // Uart_BaudRate 9600
                    {1352, {2}},                      // Partition-2
                    {1376, {0xA0, 0x0F}},             // AutoDiskSize-1 4000
                    {1452, {8}},                      // AutoDiskSize-20
                    {1468, {10}},                     // ReadWriteTest
                });

    // Several bytes are derived and not copied. HIGH_POWER_ENABLE = 0 still gives 0x55 because its
    // presence counts, and TEST = 5 becomes 1. Byte 88 joins ID25 = 3 with 0x04 for 2PlaneMode,
    // giving 0x07. Byte 85 is 0xDB for CopyBack 0, CacheProgram 1 and 2PlaneMode 1. ID1 = 300 is
    // 0x012C, so it is stored as 2C 01.
    ExpectBytes(values.station.Options.bytes,
                {
                    {0, {1}},            // ID13 (speed)
                    {4, {0xFF}},         // ID14
                    {8, {4}},            // timing code of "33ns"
                    {9, {0x55}},         // HIGH_POWER_ENABLE present
                    {12, {7}},           // BOUNDARY_CLIP
                    {16, {1}},           // TEST non-zero
                    {24, {0xFF, 0xFF}},  // ID3
                    {28, {38}},          // ID2
                    {30, {0x2C, 0x01}},  // ID1 300
                    {38, {0xFF}},        // ID4
                    {44, {1}},           // ID9
                    {48, {38}},          // ID8
                    {50, {66}},          // ID7
                    {52, {7}},           // ID10
                    {54, {4}},           // ID6
                    {56, {1}},           // FAT32
                    {68, {1}},           // ID17: DisplayBinCode 0
                    {80, {12}},          // ID20: ExtraReserveBlocks
                    {85, {0xDB}},        // special option byte
                    {87, {1}},           // ID24
                    {88, {0x07}},        // ID25 = 3, ID29 from 2PlaneMode
                    {89, {0xFF}},        // ID26
                    {90, {0x04}},        // ID28 from FlashRegisterCheck
                    {91, {9}},           // ID32
                    {92, {0xFF}},        // ID34
                });

    // Maker and size follow from the sample's FLASH line, the one place that names a chip: 8 Gb is
    // 8192 Mb, or 1024 MB.
    EXPECT_EQ(values.station.ExpectedFlashMaker, 0xEC);
    EXPECT_EQ(values.station.ExpectedChipMB, 1024);
    EXPECT_EQ(values.station.ExpectedCECount, 2);  // from FlashCEIndex 2
    // The [CurrentSetting] password replaces "secret" from [SECURE], while the User1 password,
    // which has no counterpart there, stays as the station gave it.
    EXPECT_EQ(values.settings.SecurePassword, "s3cret");
    EXPECT_EQ(values.settings.PasswordTable[1].Password, "u1pass");
}

} // namespace
} // namespace velmira
