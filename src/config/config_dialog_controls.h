#pragma once
// The controls of the configuration dialog "Configuration Setting " and of its two password
// dialogs: their numbers (the dialog's own control identifiers), kinds, texts with the
// language file's section and key, and, for edit fields, what they accept. Every view of
// the dialogs builds its widgets from these rows.

#include <cstddef>
#include <span>
#include <string_view>

namespace velmira {

enum class ConfigControl : int {
    // Flash parameters
    FlashGroup = 1223,
    FlashList = 1219,
    CeLabel = 1264,
    CeList = 1240,
    // Flash sorting parameters
    SortingGroup = 1226,
    TypeLabel = 1227,
    TypeList = 1224,
    MethodLabel = 1228,
    MethodList = 1220,
    PatternLabel = 1233,
    PatternList = 1222,
    PageModeLabel = 1246,
    PageModeList = 1245,
    KeepFlashDefect = 1125,
    CheckFlashRegister = 1126,
    EccLabel = 1286,
    EccList = 1221,
    TimingLabel = 1234,
    TimingList = 1225,
    CopyBack = 1132,
    CacheProgram = 1133,
    TwoPlane = 1135,
    ForceCe = 1140,
    SectorMode = 1141,
    // USB disk information
    UsbGroup = 1229,
    VidLabel = 1288,
    VidEdit = 1085,
    PidLabel = 1289,
    PidEdit = 1086,
    VendorLabel = 1230,
    VendorEdit = 1087,
    ProductLabel = 1231,
    ProductEdit = 1098,
    EnableSn = 1129,
    SnDateCode = 1123,
    SnRandom = 1127,
    SnFixed = 1128,
    SnIncrease = 1130,
    FixedSnEdit = 1099,
    SnPrefixLabel = 1248,
    SnPrefixEdit = 1100,
    StartNoLabel = 1249,
    StartNoEdit = 1101,
    // Disk optimization
    OptimizationGroup = 1247,
    OptimizeSpeed = 1142,
    OptimizeSize = 1143,
    // Disk setting
    DiskGroup = 1232,
    MaxDiskSize = 1122,
    FixedDiskSize = 1124,
    AutoDiskSize = 1131,
    ReservedLabel = 1268,
    ReservedEdit = 1241,
    Bin1Label = 1290,
    Bin2Label = 1291,
    Bin3Label = 1292,
    Bin4Label = 1293,
    Bin5Label = 1294,
    Bin1Edit = 1235,
    Bin2Edit = 1236,
    Bin3Edit = 1237,
    Bin4Edit = 1238,
    Bin5Edit = 1239,
    Bin1Mb = 1295,
    Bin2Mb = 1296,
    Bin3Mb = 1297,
    Bin4Mb = 1298,
    Bin5Mb = 1299,
    // LED
    LedGroup = 1258,
    LedNormalOff = 1145,
    LedNormalOn = 1146,
    // Read/write test
    RwTestGroup = 1261,
    RwTestBar = 1260,
    RwTestValue = 1262,
    AutoRepair = 1263,
    RetryLabel = 1287,
    RetryEdit = 1251,
    ReCheck = 1271,
    // Partition 1
    Partition1Group = 1265,
    Partition1Usb = 1134,
    Partition1Cdrom = 1136,
    Volume1Label = 1257,
    Volume1Edit = 1102,
    Size1Label = 1276,
    Size1Edit = 1243,
    Size1Mb = 1279,
    IsoLabel = 1256,
    IsoEdit = 1253,
    IsoBrowse = 1254,
    CdSizeLabel = 1277,
    CdSizeEdit = 1244,
    CdSizeMb = 1278,
    PostCopy1 = 1147,
    PostCopyPath1 = 1255,
    PostCopyBrowse1 = 1259,
    ReadOnly1 = 1149,
    // Partition 2
    Partition2Group = 1269,
    Partition2None = 1137,
    Partition2Usb = 1138,
    Partition2Secure = 1139,
    Volume2Label = 1270,
    Volume2Edit = 1103,
    Size2Label = 1275,
    Size2Edit = 1242,
    Size2Mb = 1280,
    PasswordLabel = 1250,
    PasswordEdit = 1120,
    PostCopy2 = 1148,
    PostCopyPath2 = 1266,
    PostCopyBrowse2 = 1267,
    ReadOnly2 = 1150,
    // Buttons
    Ok = 1,
    Cancel = 2,
    Save = 3,
    Load = 4,
    ChangePassword = 1281,
};

enum class ControlKind { Group, Label, List, Check, Radio, Edit, Trackbar, Button };

// What an edit field takes. Digits and hex fields take only those characters.
enum class FieldChars { Any, Digits, Hex };

struct ControlRow {
    ConfigControl id;
    ControlKind kind;
    // The text: the language file's section/key (empty section: no key), else `text`.
    std::string_view section;
    std::string_view key;
    std::string_view text;
    // Edit fields: the key of section "CurrentSetting" they hold (their length or digits
    // come from its row, see FieldLimit), characters taken, hidden input.
    std::string_view settingKey;
    FieldChars chars = FieldChars::Any;
    bool secret = false;
    // Radio buttons: the first button of their group (itself for the first).
    ConfigControl radioGroup = ConfigControl::Ok;
};

// Every control of "Configuration Setting ", in the order of the dialog's table.
std::span<const ControlRow> ConfigControlRows();
const ControlRow& ConfigControlRow(ConfigControl id);
// An edit field's most characters: a text's length, or the digits of its largest number
// (the CD-ROM size field takes MB). 0 for other controls.
std::size_t FieldLimit(const ControlRow& row);

// The dialog's title (with its trailing blank).
inline constexpr const char* kConfigDialogTitle = "Configuration Setting ";

// The two password dialogs (they have no title).
enum class PasswordControl : int {
    Prompt = 1285,        // authentication: PASSWORD/Authentication
    Password = 1120,      // authentication: the password; change: the new one
    OldPassword = 1121,   // change: the old one
    Confirmation = 1143,  // change: the new one again
    OldLabel = 1282,
    NewLabel = 1283,
    ConfirmLabel = 1284,
    Ok = 1,
    Cancel = 2,
};

inline constexpr const char* kChangePasswordHeading = "PASSWORD changing routine";

} // namespace velmira
