/*
 * Builds, at compile time, the rows that connect a key name to a member of the record. Templates
 * turn a pointer to member into plain getter and setter functions, builders such as Number, Flag
 * and Text fill a row with them, and wrappers such as Entry or AtLeast take a finished row by
 * value and return it with one property changed. The setters check no range: whoever stores a
 * value through a row must first apply the row's own limits.
 */
#include "config/settings_keys.h"

#include <type_traits>

#include "config/settings_file.h"
#include "platform/ascii_text.h"

namespace velmira {

namespace {

// The unused FlashSelection parameter gives each getter the signature of SettingKey::number, so
// fields of different widths share one row type.
template <auto Member>
int GetNumber(const ProductionSettings& s, const FlashSelection&)
{
    return static_cast<int>(s.*Member);
}

template <auto Member>
void SetNumber(ProductionSettings& s, FlashSelection&, int value)
{
    using Field = std::remove_reference_t<decltype(s.*Member)>;
    // The cast cuts silently: in a 16-bit field 65536 would be stored as 0, so limits have to be
    // applied before this call.
    s.*Member = static_cast<Field>(value);
}

template <auto Member>
std::string_view GetText(const ProductionSettings& s, const FlashSelection&)
{
    // The view does not own its characters, so use it before the record is changed or destroyed.
    return (s.*Member).view();
}

template <auto Member>
void SetText(ProductionSettings& s, FlashSelection&, std::string_view value)
{
    s.*Member = value;
}

template <auto Member>
std::string_view GetFlashText(const ProductionSettings&, const FlashSelection& f)
{
    return (f.*Member).view();
}

template <auto Member>
void SetFlashText(ProductionSettings&, FlashSelection& f, std::string_view value)
{
    f.*Member = value;
}

// Bin counts from 0 while the key names count from 1: BinKey<0> serves "AutoDiskSize-1".
template <std::size_t Bin>
int GetBin(const ProductionSettings& s, const FlashSelection&)
{
    return s.AutoDiskSize[Bin];
}

template <std::size_t Bin>
void SetBin(ProductionSettings& s, FlashSelection&, int value)
{
    s.AutoDiskSize[Bin] = value;
}

// The file keeps LedBlink (100 or 0) under "LED"; any non-zero value read turns the LED on.
int GetLed(const ProductionSettings& s, const FlashSelection&) { return s.LedBlink; }
// Goes through SetLed instead of writing LedBlink directly, because one key decides two fields
// that have to agree.
void SetLedKey(ProductionSettings& s, FlashSelection&, int value) { SetLed(s, value); }

template <auto Member>
constexpr SettingKey Number(std::string_view key, int defaultValue, std::optional<SettingRange> range = {})
{
    SettingKey k{.key = key, .kind = SettingKind::Number, .defaultNumber = defaultValue, .range = range};
    // The control's limits start equal to the file's; without a range the key has no control until
    // Entry gives it one.
    k.entry = range;
    k.number = &GetNumber<Member>;
    k.setNumber = &SetNumber<Member>;
    return k;
}

template <auto Member>
constexpr SettingKey Flag(std::string_view key, int defaultValue)
{
    SettingKey k = Number<Member>(key, defaultValue);
    k.kind = SettingKind::Flag;
    // Only the entry gets limits. Were 0..1 put in range as well, a 2 in the file would count as
    // out of range and become 0 instead of 1.
    k.entry = SettingRange{0, 1};
    return k;
}

template <auto Member>
constexpr SettingKey Text(std::string_view key, std::size_t maxChars, std::string_view defaultText = "")
{
    using Field = std::remove_reference_t<decltype(std::declval<ProductionSettings&>().*Member)>;
    static_assert(Field::kMaxLength >= 1);
    SettingKey k{.key = key, .kind = SettingKind::Text, .defaultText = defaultText};
    k.maxChars = maxChars;
    k.capacity = Field::kCapacity;
    // For a text these limits count characters, so an empty text is within them.
    k.entry = SettingRange{0, static_cast<int>(maxChars)};
    k.text = &GetText<Member>;
    k.setText = &SetText<Member>;
    return k;
}

// No entry is set, because these two texts are derived from the flash catalogue and not typed in.
template <auto Member>
constexpr SettingKey FlashText(std::string_view key, std::size_t maxChars)
{
    using Field = std::remove_reference_t<decltype(std::declval<FlashSelection&>().*Member)>;
    SettingKey k{.key = key, .kind = SettingKind::Text};
    k.maxChars = maxChars;
    k.capacity = Field::kCapacity;
    k.text = &GetFlashText<Member>;
    k.setText = &SetFlashText<Member>;
    return k;
}

// A field of decimal digits; the CD-ROM size field takes MB, stored times 2048.
constexpr SettingRange kDigits{0, 999'999'999};
// Four hexadecimal digits, the width of a USB vendor or product number.
constexpr SettingRange kHex4{0, 0xFFFF};
constexpr SettingRange kStartNo{0, 99'999'999};
// The largest value is 2,047,997,952, which still fits a 32-bit int; one more digit of MB would
// overflow it. A size of 700 MB is stored as 1,433,600.
constexpr SettingRange kCdromSectors{0, 999'999 * 2048};

template <std::size_t Bin>
constexpr SettingKey BinKey(std::string_view key)
{
    // A bin beyond the array stops the build instead of reading past AutoDiskSize at run time.
    static_assert(Bin < kAutoDiskSizeBins);
    SettingKey k{.key = key, .kind = SettingKind::Number, .saved = Bin < 5};
    if (Bin < 5)
        k.entry = kDigits;  // the dialog's BIN-1 .. BIN-5
    k.number = &GetBin<Bin>;
    k.setNumber = &SetBin<Bin>;
    return k;
}

// Changes only what the control may hold. The range used on loading stays as it was, so
// "Partition-1_ReadOnly", limited here to 0..1, has no such limit when it is read from the file.
constexpr SettingKey Entry(SettingKey k, SettingRange entry)
{
    k.entry = entry;
    return k;
}

constexpr SettingKey NoControl(SettingKey k)
{
    k.entry.reset();
    return k;
}

constexpr SettingKey ReadOnly(SettingKey k)
{
    k.saved = false;
    return k;
}

constexpr SettingKey WithRandomDefault(SettingKey k)
{
    k.randomDefault = true;
    return k;
}

// Differs from a range in its result: a length of 10 is raised to 13, where a range would turn it
// into 0.
constexpr SettingKey AtLeast(SettingKey k, int minimum)
{
    k.atLeast = minimum;
    return k;
}

using S = ProductionSettings;

// The position of a row decides where a save writes its key, so insert new rows at the intended
// place and keep unsaved ones at the end. The key strings are the file format: a member can be
// renamed freely, but a changed string no longer finds the value in existing files.
const SettingKey kKeys[] = {
    NoControl(Number<&S::FlashIndex>("FlashIndex", 0)),
    Number<&S::FlashCEIndex>("FlashCEIndex", 0, SettingRange{0, 3}),
    Number<&S::FlashTypeIndex>("FlashTypeIndex", 2, SettingRange{0, 7}),
    Number<&S::SortingMethodIndex>("SortingMethodIndex", 1, SettingRange{0, 13}),
    Number<&S::SortingPatternNumber>("SortingPatternNumber", 1, SettingRange{0, 7}),
    Number<&S::SortingPageMode>("SortingPageMode", 0, SettingRange{0, 8}),
    Number<&S::SortingECCIndex>("SortingECCIndex", 2, SettingRange{0, 8}),
    Number<&S::FlashTimingIndex>("FlashTimingIndex", 0, SettingRange{0, 4}),
    Flag<&S::CopyBack>("CopyBack", 0),
    Flag<&S::CacheProgram>("CacheProgram", 0),
    Flag<&S::TwoPlaneMode>("2PlaneMode", 0),
    Flag<&S::ForceCE>("ForceCE", 1),
    Flag<&S::OptimizeIndex>("OptimizeIndex", 0),
    Flag<&S::FlashRegisterCheck>("FlashRegisterCheck", 0),
    Flag<&S::UseOldTable>("UseOldTable", 1),
    SettingKey{.key = "LED", .number = &GetLed, .setNumber = &SetLedKey},
    Number<&S::ReadWriteTest>("ReadWriteTest", 0, SettingRange{0, 100}),
    Entry(Number<&S::ReadWriteTest_AutoRepair>("ReadWriteTest_AutoRepair", 0), {0, 1}),
    Entry(Number<&S::ReadWriteTest_AutoRepair_RetryCount>("ReadWriteTest_AutoRepair_RetryCount", 10), kDigits),
    Entry(Number<&S::ReadWriteTest_AutoRepair_ReCheck>("ReadWriteTest_AutoRepair_ReCheck", 0), {0, 1}),
    Entry(Number<&S::ExtraReserveBlocks>("ExtraReserveBlocks", 0), kDigits),
    Entry(Number<&S::VID>("VID", 0x0C76), kHex4),
    Entry(Number<&S::PID>("PID", 5), kHex4),
    Text<&S::VendorName>("VendorName", 8),
    Text<&S::ProductName>("ProductName", 16),
    Flag<&S::EnableSN>("EnableSN", 1),
    Number<&S::SNFormat>("SNFormat", 0, SettingRange{0, 3}),
    AtLeast(Number<&S::SNLength>("SNLength", 13), 13),
    Text<&S::FixedSN>("FixedSN", 20),
    Text<&S::SNPrefix>("SNPrefix", 12),
    Entry(WithRandomDefault(Number<&S::CurrentSN>("CurrentSN", 0)), kStartNo),
    Number<&S::DiskSizeMode>("DiskSizeMode", 1, SettingRange{0, 2}),
    Text<&S::DOSVolume>("DOSVolume", 11),
    Text<&S::DOSVolume2>("DOSVolume2", 11),
    Text<&S::CDROM_ISO>("CDROM_ISO", 199),
    Entry(Number<&S::CDROM_ForceSize>("CDROM_ForceSize", 0), kCdromSectors),
    Flag<&S::EnablePostCopy>("EnablePostCopy", 0),
    Text<&S::PostCopyPath>("PostCopyPath", 119),
    Flag<&S::EnablePostCopy2>("EnablePostCopy2", 0),
    Text<&S::PostCopyPath2>("PostCopyPath2", 119),
    Text<&S::SecurePassword>("SecurePassword", 20),
    Number<&S::Partition1>("Partition-1", 0, SettingRange{0, 1}),
    Number<&S::Partition2>("Partition-2", 0, SettingRange{0, 2}),
    Entry(Number<&S::Partition1Size>("Partition-1-Size", 0), kDigits),
    Entry(Number<&S::Partition2Size>("Partition-2-Size", 0), kDigits),
    Entry(Number<&S::Partition1_ReadOnly>("Partition-1_ReadOnly", 0), {0, 1}),
    Entry(Number<&S::Partition2_ReadOnly>("Partition-2_ReadOnly", 0), {0, 1}),
    Number<&S::CleanDataOnRemoveDevice>("CleanDataOnRemoveDevice", 1),
    Flag<&S::EnableConfigPassword>("EnableConfigPassword", 0),
    // Read only while EnableConfigPassword is 1; without it (or the key) the station's
    // lock password of section OEM (CONFIG_PASSWORD) holds. Nothing is built in.
    Text<&S::ConfigPassword>("ConfigPassword", 19),
    Number<&S::DisplayBinCode>("DisplayBinCode", 0),
    FlashText<&FlashSelection::Flash>("Flash", 39),
    FlashText<&FlashSelection::FlashID>("FlashID", 39),
    BinKey<0>("AutoDiskSize-1"),
    BinKey<1>("AutoDiskSize-2"),
    BinKey<2>("AutoDiskSize-3"),
    BinKey<3>("AutoDiskSize-4"),
    BinKey<4>("AutoDiskSize-5"),
    // Never written: set only by editing the file.
    BinKey<5>("AutoDiskSize-6"),
    BinKey<6>("AutoDiskSize-7"),
    BinKey<7>("AutoDiskSize-8"),
    BinKey<8>("AutoDiskSize-9"),
    BinKey<9>("AutoDiskSize-10"),
    BinKey<10>("AutoDiskSize-11"),
    BinKey<11>("AutoDiskSize-12"),
    BinKey<12>("AutoDiskSize-13"),
    BinKey<13>("AutoDiskSize-14"),
    BinKey<14>("AutoDiskSize-15"),
    BinKey<15>("AutoDiskSize-16"),
    BinKey<16>("AutoDiskSize-17"),
    BinKey<17>("AutoDiskSize-18"),
    BinKey<18>("AutoDiskSize-19"),
    BinKey<19>("AutoDiskSize-20"),
    ReadOnly(Number<&S::DoubleCheckISP>("DoubleCheckISP", 0)),
    ReadOnly(Number<&S::AutoHPMode>("AutoHPMode", 2)),
};

} // namespace

// The span refers to a static array, so it and pointers to its rows stay valid while the program
// runs.
std::span<const SettingKey> SettingKeyTable() { return kKeys; }

// Scans the rows from the top and returns the first match, so a second row with the same name
// would not be reached from here.
const SettingKey* FindSettingKey(std::string_view key)
{
    for (const SettingKey& k : kKeys)
        if (EqualsNoCase(k.key, key))
            return &k;
    return nullptr;
}

} // namespace velmira
