/*
 * Reads and writes disk models as INI text and finds model files in a folder. Parsing starts from
 * DefaultModel(), lays the values found in the text over it and gives up at the first bad one, so
 * a caller gets a whole model or none. LoadModelFile feeds a file through that same parser, and
 * FindModel picks its file from the sorted list of ModelFilesIn. ModelToText writes the sections
 * and keys the parser looks for, so the two have to change together.
 */
#include "sim/sim_model_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira::sim {

namespace {

// Takes decimal digits, or hexadecimal ones after 0x, up to max and nothing else: a sign, a blank
// or a trailing letter fails. out is written only on success, so the caller's value survives a
// failed parse.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out)
{
    int base = 10;
    // The length test leaves a bare "0x" on the decimal path, where it fails at the x.
    // ParseFailures depends on this to turn down an item such as ":5", whose kind is empty.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12ab". A number beyond 64 bits is reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return false;
    out = v;
    return true;
}

// Reads exactly N hexadecimal bytes separated by blanks, such as "EC D3 51 95 58". Bytes are
// stored as they are read, so a failure can leave the array partly changed; ParseModelText then
// drops the whole model.
template <std::size_t N>
bool ParseHexBytes(std::string_view text, std::array<uint8_t, N>& bytes)
{
    std::istringstream in{std::string(text)};
    for (auto& b : bytes) {
        std::string part;
        uint64_t v = 0;
        // The prefix is added here, so a byte that brings its own, such as 0xEC, turns into 0x0xEC
        // and is refused.
        if (!(in >> part) || !ParseNumber("0x" + part, 0xFF, v))
            return false;
        b = static_cast<uint8_t>(v);
    }
    // A further word means too many bytes, which fails just as too few do.
    std::string rest;
    return !(in >> rest);
}

// Splits a list such as "FF1D00:250, 12:1000" at commas and blanks. The kind is hexadecimal
// without 0x, the part after the colon a plain number up to 1000, so the second item gives kind
// 0x12 and permille 1000. An empty text is a success with an empty list.
bool ParseFailures(std::string_view text, std::vector<CommandFailure>& out)
{
    out.clear();
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', ' ');
    std::istringstream in(s);
    std::string item;
    while (in >> item) {
        const auto colon = item.find(':');
        uint64_t kind = 0, permille = 0;
        if (colon == std::string::npos || !ParseNumber("0x" + item.substr(0, colon), 0xFFFFFF, kind) ||
            !ParseNumber(item.substr(colon + 1), 1000, permille))
            return false;
        out.push_back({static_cast<uint32_t>(kind), static_cast<uint32_t>(permille)});
    }
    return true;
}

// Block numbers are decimal, or hexadecimal with 0x, and reach 65535 at most. The old content of
// out is replaced, so an empty text clears the list.
bool ParseBlockList(std::string_view text, std::vector<uint32_t>& out)
{
    out.clear();
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', ' ');
    std::istringstream in(s);
    std::string item;
    uint64_t block = 0;
    while (in >> item) {
        if (!ParseNumber(item, 0xFFFF, block))
            return false;
        out.push_back(static_cast<uint32_t>(block));
    }
    return true;
}

// These words must stay the same as those ParseModelText compares WeakPages with, or a model
// written by ModelToText no longer reads back.
const char* WeakPagesName(WeakPages w)
{
    switch (w) {
    case WeakPages::None: return "none";
    case WeakPages::Odd: return "odd";
    case WeakPages::Upper: return "upper";
    case WeakPages::Even: return "even";
    case WeakPages::OutsideIm: return "outside-im";
    case WeakPages::PastQuarter: return "past-quarter";
    case WeakPages::PastEighth: return "past-eighth";
    }
    return "none";
}

// The blank goes before each byte but the first, which gives the form ParseHexBytes splits: EC and
// D3 become "EC D3".
std::string HexBytes(const uint8_t* p, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += StrPrintf(i ? " %02X" : "%02X", p[i]);
    return s;
}

} // namespace

// The first check that fails ends the parse, and its reason is prefixed with origin. An absent key
// or section keeps the defaults, except that [Model] itself must be there.
std::optional<SimDiskModel> ParseModelText(std::string_view source, const std::string& origin, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<SimDiskModel> {
        if (error)
            *error = origin + ": " + why;
        return std::nullopt;
    };
    const IniDocument ini = IniDocument::Parse(source);
    if (!ini.HasSection("Model"))
        return fail("has no [Model] section");

    SimDiskModel m = DefaultModel();
    // The text and number lambdas capture section by reference, so assigning it moves their later
    // lookups to another section. Each assignment has to come before the first key of its section.
    const char* section = "Model";
    const auto text = [&](const char* key, std::string& out) {
        if (auto v = ini.Find(section, key))
            out = std::string(*v);
    };
    // An absent key counts as success and leaves out alone; only a value that is present and bad
    // gives false. max has to fit the type of out, since the cast down from 64 bits would cut a
    // larger number without notice.
    const auto number = [&](const char* key, uint64_t max, auto& out) {
        auto v = ini.Find(section, key);
        if (!v)
            return true;
        uint64_t n = 0;
        if (!ParseNumber(*v, max, n))
            return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(n);
        return true;
    };
    text("Name", m.name);
    text("Vendor", m.vendor);
    text("Product", m.product);
    text("Revision", m.revision);
    text("ProductTag", m.productTag);
    // Both start from the defaults, so copying them back into the flags further down changes
    // nothing when the key is absent.
    int newId = m.newId ? 1 : 0;
    int abl = m.abl ? 1 : 0;
    if (!number("FirmwareByte", 0xFF, m.firmwareByte))
        return fail("FirmwareByte is not a byte");
    // number checks only the upper limit, so 0 has to be turned down separately.
    if (!number("CECount", kMaxChipEnables, m.ceCount) || m.ceCount < 1)
        return fail("CECount is not 1..8");
    if (!number("NewID", 1, newId))
        return fail("NewID is not 0 or 1");
    if (!number("Abl", 1, abl))
        return fail("Abl is not 0 or 1");
    if (!number("ExtCode", 0xFF, m.extCode))
        return fail("ExtCode is not a byte");
    if (!number("LogicalSectors", 0xFFFFFFFFu, m.logicalSectors))
        return fail("LogicalSectors is not a number");
    if (!number("ResetDelayMs", 0xFFFFFFFFu, m.resetDelayMs))
        return fail("ResetDelayMs is not a number");
    if (!number("Seed", UINT64_MAX, m.seed))
        return fail("Seed is not a number");
    if (auto id = ini.Find("Model", "ChipID"); id && !ParseHexBytes(*id, m.chipId))
        return fail("ChipID is not five hexadecimal bytes");
    if (auto sig = ini.Find("Model", "IdSignature"); sig && !ParseHexBytes(*sig, m.idTableSignature))
        return fail("IdSignature is not two hexadecimal bytes");
    m.newId = newId != 0;
    m.abl = abl != 0;
    // The words are compared exactly, case included: "Normal" is an error and does not fall back
    // to the default.
    if (auto grade = ini.Find("Model", "Grade")) {
        if (*grade == "normal")
            m.grade = FlashGrade::Normal;
        else if (*grade == "downgrade")
            m.grade = FlashGrade::Downgrade;
        else
            return fail("Grade is not normal or downgrade");
    }

    section = "Errors";
    ErrorModel& e = m.errors;
    if (auto w = ini.Find(section, "WeakPages")) {
        if (*w == "none")
            e.weakPages = WeakPages::None;
        else if (*w == "odd")
            e.weakPages = WeakPages::Odd;
        else if (*w == "upper")
            e.weakPages = WeakPages::Upper;
        else if (*w == "even")
            e.weakPages = WeakPages::Even;
        else if (*w == "outside-im")
            e.weakPages = WeakPages::OutsideIm;
        else if (*w == "past-quarter")
            e.weakPages = WeakPages::PastQuarter;
        else if (*w == "past-eighth")
            e.weakPages = WeakPages::PastEighth;
        else
            return fail("WeakPages is not none, odd, even, upper, outside-im, past-quarter or past-eighth");
    }
    // The chain stops at the first bad value, and its message names the section, not the key.
    // Values read before that point are already in m, which is dropped with the failure.
    if (!number("Spread", 14, e.spread) || !number("WeakExtra", 14, e.weakExtra) ||
        !number("WeakFailPermille", 1000, e.weakFailPermille) ||
        !number("WeakBlockPermille", 1000, e.weakBlockPermille) || !number("WeakBlockExtra", 14, e.weakBlockExtra) ||
        !number("WearPer1000", 0xFFFF, e.wearPer1000) || !number("InitialWear", 10000000, e.initialWear) ||
        !number("UnreadablePpm", 1000000, e.unreadablePpm) || !number("EccLimit", 15, e.eccLimit) || !number("PatternPermille", 1000, e.patternPermille))
        return fail("a value in [Errors] is not a number in its range");

    section = "SortingBoard";
    if (auto table = ini.Find(section, "Table")) {
        if (*table == "none")
            m.board.table = BoardTable::None;
        else if (*table == "plain")
            m.board.table = BoardTable::Plain;
        else if (*table == "scrambled")
            m.board.table = BoardTable::Scrambled;
        else
            return fail("Table is not none, plain or scrambled");
    }
    if (!number("Dip", 0xFF, m.board.dip) || !number("Result", 0xFF, m.board.result))
        return fail("a value in [SortingBoard] is not a byte");

    section = "Faults";
    FaultModel& f = m.faults;
    if (!number("FactoryBadPermille", 1000, f.factoryBadPermille) ||
        !number("EraseFailPermille", 1000, f.eraseFailPermille) ||
        !number("EraseFailAfter", 0xFFFFFFFFu, f.eraseFailAfter) ||
        !number("ProgramFailPpm", 1000000, f.programFailPpm) ||
        !number("ProgramFailAfter", 0xFFFFFFFFu, f.programFailAfter) ||
        !number("ReadGarbagePpm", 1000000, f.readGarbagePpm) ||
        !number("ReadGarbageAfter", 0xFFFFFFFFu, f.readGarbageAfter) ||
        !number("BitFlipPpm", 1000000, f.bitFlipPpm) || !number("VanishAtCommand", UINT64_MAX, f.vanishAtCommand))
        return fail("a value in [Faults] is not a number in its range");
    if (auto v = ini.Find(section, "FailCommand"); v && !ParseFailures(*v, f.commandFailures))
        return fail("FailCommand is not a list of kind:permille pairs");
    if (auto v = ini.Find(section, "SilentBadBlocks"); v && !ParseBlockList(*v, f.silentBadBlocks))
        return fail("SilentBadBlocks is not a list of block numbers");
    if (auto v = ini.Find(section, "SlowFactor")) {
        // strtod needs a terminated string, hence the copy.
        const std::string s(*v);
        char* end = nullptr;
        const double factor = std::strtod(s.c_str(), &end);
        // end must reach the end of the string, so "2x" fails. The range test is written as a
        // negated "inside" because a NaN fails both comparisons and is refused this way; testing
        // for below or above the limits would let it through.
        if (s.empty() || end != s.c_str() + s.size() || !(factor >= 0.01 && factor <= 1000.0))
            return fail("SlowFactor is not a number from 0.01 to 1000");
        f.slowFactor = factor;
    }

    section = "Disturb";
    if (auto v = ini.Find(section, "Layout")) {
        if (!ValidDisturbLayout(*v))
            return fail("Layout is not none, even, odd, slc, im or a mask of '.' and 'X' of at most 128 pages");
        // The layout is kept as the text it came in, so ModelToText can write it back unchanged.
        m.disturb.layout = std::string(*v);
    }

    section = "Time";
    TimeModel& t = m.time;
    if (!number("PageReadUs", 1000000, t.pageReadUs) || !number("PageProgramUs", 1000000, t.pageProgramUs) ||
        !number("BlockEraseUs", 1000000, t.blockEraseUs) || !number("UsbReadKBps", 10000000, t.usbReadKBps) ||
        !number("UsbWriteKBps", 10000000, t.usbWriteKBps) || !number("CommandUs", 1000000, t.commandUs))
        return fail("a value in [Time] is not a number in its range");
    return m;
}

// The path serves as origin, so the parser's messages begin with the file's name. error may be
// null, as when FolderDefaultModel only needs to know whether the file loads.
std::optional<SimDiskModel> LoadModelFile(const std::filesystem::path& file, std::string* error)
{
    auto ini = IniDocument::Load(file);
    if (!ini) {
        if (error)
            *error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    return ParseModelText(ini->Text(), file.string(), error);
}

// Keys are written even when they hold their default, so the text does not lean on what
// DefaultModel() returns when it is read again. A key added to ParseModelText has to be added here
// too, or its value is lost on the way through text.
std::string ModelToText(const SimDiskModel& m)
{
    std::string s = "[Model]\r\n";
    s += "Name=" + m.name + "\r\n";
    s += StrPrintf("FirmwareByte=0x%02X\r\n", m.firmwareByte);
    s += "Vendor=" + m.vendor + "\r\nProduct=" + m.product + "\r\nRevision=" + m.revision + "\r\n";
    s += "ProductTag=" + m.productTag + "\r\n";
    s += StrPrintf("CECount=%d\r\n", m.ceCount);
    s += "ChipID=" + HexBytes(m.chipId.data(), 5) + "\r\n";
    s += StrPrintf("NewID=%d\r\nExtCode=0x%02X\r\nAbl=%d\r\n", m.newId ? 1 : 0, m.extCode, m.abl ? 1 : 0);
    s += "IdSignature=" + HexBytes(m.idTableSignature.data(), 2) + "\r\n";
    // uint64_t is unsigned long on some platforms, so the cast makes the seed match %llu.
    s += StrPrintf("LogicalSectors=%u\r\nResetDelayMs=%u\r\nSeed=%llu\r\n", m.logicalSectors, m.resetDelayMs,
                   static_cast<unsigned long long>(m.seed));
    s += std::string("Grade=") + (m.grade == FlashGrade::Downgrade ? "downgrade" : "normal") + "\r\n";
    const ErrorModel& e = m.errors;
    s += "[Errors]\r\n";
    s += StrPrintf("Spread=%u\r\nWeakPages=%s\r\nWeakExtra=%u\r\nWeakFailPermille=%u\r\nWeakBlockPermille=%u\r\n"
                   "WeakBlockExtra=%u\r\n",
                   e.spread, WeakPagesName(e.weakPages), e.weakExtra, e.weakFailPermille, e.weakBlockPermille,
                   e.weakBlockExtra);
    s += StrPrintf("WearPer1000=%u\r\nInitialWear=%u\r\nUnreadablePpm=%u\r\nEccLimit=%u\r\nPatternPermille=%u\r\n",
                   e.wearPer1000, e.initialWear, e.unreadablePpm, e.eccLimit, e.patternPermille);
    const char* table = m.board.table == BoardTable::Plain       ? "plain"
                        : m.board.table == BoardTable::Scrambled ? "scrambled"
                                                                 : "none";
    s += StrPrintf("[SortingBoard]\r\nTable=%s\r\nDip=0x%02X\r\nResult=%u\r\n", table, m.board.dip, m.board.result);
    const FaultModel& f = m.faults;
    s += "[Faults]\r\n";
    s += StrPrintf("FactoryBadPermille=%u\r\nEraseFailPermille=%u\r\nEraseFailAfter=%u\r\n", f.factoryBadPermille,
                   f.eraseFailPermille, f.eraseFailAfter);
    s += StrPrintf("ProgramFailPpm=%u\r\nProgramFailAfter=%u\r\nReadGarbagePpm=%u\r\nReadGarbageAfter=%u\r\n",
                   f.programFailPpm, f.programFailAfter, f.readGarbagePpm, f.readGarbageAfter);
    // Seventeen significant digits bring a finite double back unchanged: 0.1 is written as
    // 0.10000000000000001, which strtod reads as the same value.
    s += StrPrintf("BitFlipPpm=%u\r\nVanishAtCommand=%llu\r\nSlowFactor=%.17g\r\n", f.bitFlipPpm,
                   static_cast<unsigned long long>(f.vanishAtCommand), f.slowFactor);
    s += "FailCommand=";
    // The kind is written without 0x because ParseFailures adds the prefix itself. With no
    // failures the value stays empty, which again means an empty list.
    for (std::size_t i = 0; i < f.commandFailures.size(); ++i)
        s += StrPrintf(i ? ", %06X:%u" : "%06X:%u", f.commandFailures[i].kind, f.commandFailures[i].permille);
    s += "\r\nSilentBadBlocks=";
    for (std::size_t i = 0; i < f.silentBadBlocks.size(); ++i)
        s += StrPrintf(i ? ", %u" : "%u", f.silentBadBlocks[i]);
    s += "\r\n";
    const TimeModel& t = m.time;
    s += "[Time]\r\n";
    s += StrPrintf("PageReadUs=%u\r\nPageProgramUs=%u\r\nBlockEraseUs=%u\r\n", t.pageReadUs, t.pageProgramUs,
                   t.blockEraseUs);
    s += StrPrintf("UsbReadKBps=%u\r\nUsbWriteKBps=%u\r\nCommandUs=%u\r\n", t.usbReadKBps, t.usbWriteKBps,
                   t.commandUs);
    s += "[Disturb]\r\nLayout=" + m.disturb.layout + "\r\n";
    return s;
}

// A folder that cannot be opened gives an empty list, not an error, so callers such as
// PlugFolderAsItIs and FindModel report the lack of models themselves. The extension must be
// exactly ".ini" in lower case.
std::vector<std::filesystem::path> ModelFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code entryEc;  // a link loop or a link to nothing is no model file
        if (entry.is_regular_file(entryEc) && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting fixes which model PlugFolderAsItIs puts into which
    // port.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<SimDiskModel> FindModel(const std::filesystem::path& folder, const std::string& name, std::string* error)
{
    for (const auto& file : ModelFilesIn(folder))
        if (file.stem() == name)
            return LoadModelFile(file, error);
    if (error)
        *error = "no model \"" + name + "\" in " + folder.string();
    return std::nullopt;
}

} // namespace velmira::sim
