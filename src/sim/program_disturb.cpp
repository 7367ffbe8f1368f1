#include "sim/program_disturb.h"

#include "platform/half_page_layouts.h"

namespace velmira::sim {

namespace {

constexpr std::string_view kNamed[] = {"even", "odd", "slc", "im"};

int NamedLayout(std::string_view layout)
{
    for (int i = 0; i < kHalfPageLayoutCount; ++i)
        if (layout == kNamed[i])
            return i;
    return -1;
}

} // namespace

bool ValidDisturbLayout(std::string_view layout)
{
    if (layout == "none" || NamedLayout(layout) >= 0)
        return true;
    if (layout.empty() || layout.size() > 128)
        return false;
    return layout.find_first_not_of(".X") == std::string_view::npos;
}

std::string DisturbMask(const ProgramDisturb& disturb, uint32_t pages)
{
    if (disturb.layout == "none" || disturb.layout.empty())
        return {};
    std::string mask(pages, '.');
    const int named = NamedLayout(disturb.layout);
    const std::string_view source = named >= 0 ? HalfPageMask(named) : std::string_view(disturb.layout);
    for (uint32_t p = 0; p < pages && p < source.size(); ++p)
        mask[p] = source[p];
    return mask;
}

std::optional<uint32_t> DisturbedPage(std::string_view mask, uint32_t page,
                                      const std::function<bool(uint32_t)>& holdsData)
{
    if (page >= mask.size() || mask[page] == '.')
        return std::nullopt;
    for (uint32_t below = 1; below <= kDisturbReach && below <= page; ++below) {
        const uint32_t k = page - below;
        if (!holdsData(k))
            continue;
        if (mask[k] == '.')
            return k;
        return std::nullopt;  // the nearest page with data takes the disturbance and shrugs it off
    }
    return std::nullopt;
}

void DisturbPageData(uint8_t* data, std::size_t bytes, uint64_t salt)
{
    for (std::size_t base = 0; base + 2048 <= bytes; base += 2048)
        for (uint32_t w = 0; w < kDisturbedWords; ++w) {
            // Spread over the 1024 words of the 2 KB, one word in every 64.
            const std::size_t word = w * 64 + (salt + w * 7 + base / 2048) % 64;
            uint8_t* at = data + base + 2 * word;
            // Clear set bits; a word with none set loses nothing, so pick a bit pattern
            // that changes any word but 0x0000.
            if ((at[0] | at[1]) == 0)
                continue;
            if (at[0] != 0)
                at[0] = static_cast<uint8_t>(at[0] & (at[0] - 1));
            else
                at[1] = static_cast<uint8_t>(at[1] & (at[1] - 1));
        }
}

} // namespace velmira::sim
