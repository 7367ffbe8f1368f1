#include "sim/sim_model_file.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/ini_profile.h"

namespace velmira::sim {

namespace {

bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return false;
    out = v;
    return true;
}

bool ParseChipId(std::string_view text, ChipId& id)
{
    std::istringstream in{std::string(text)};
    for (auto& b : id) {
        std::string part;
        uint64_t v = 0;
        if (!(in >> part) || !ParseNumber("0x" + part, 0xFF, v))
            return false;
        b = static_cast<uint8_t>(v);
    }
    std::string rest;
    return !(in >> rest);
}

} // namespace

std::optional<SimDiskModel> LoadModelFile(const std::filesystem::path& file, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<SimDiskModel> {
        if (error)
            *error = file.string() + ": " + why;
        return std::nullopt;
    };
    auto ini = IniDocument::Load(file);
    if (!ini)
        return fail("cannot be read");
    if (!ini->HasSection("Model"))
        return fail("has no [Model] section");

    SimDiskModel m = DefaultModel();
    const auto text = [&](const char* key, std::string& out) {
        if (auto v = ini->Find("Model", key))
            out = std::string(*v);
    };
    const auto number = [&](const char* key, uint64_t max, auto& out) {
        auto v = ini->Find("Model", key);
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
    int newId = m.newId ? 1 : 0;
    if (!number("FirmwareByte", 0xFF, m.firmwareByte))
        return fail("FirmwareByte is not a byte");
    if (!number("CECount", kMaxChipEnables, m.ceCount) || m.ceCount < 1)
        return fail("CECount is not 1..8");
    if (!number("NewID", 1, newId))
        return fail("NewID is not 0 or 1");
    if (!number("ResetDelayMs", 0xFFFFFFFFu, m.resetDelayMs))
        return fail("ResetDelayMs is not a number");
    if (!number("Seed", UINT64_MAX, m.seed))
        return fail("Seed is not a number");
    if (auto id = ini->Find("Model", "ChipID"); id && !ParseChipId(*id, m.chipId))
        return fail("ChipID is not five hexadecimal bytes");
    m.newId = newId != 0;
    return m;
}

std::vector<std::filesystem::path> ModelFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace velmira::sim
