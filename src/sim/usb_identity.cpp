#include "sim/usb_identity.h"

#include <cstring>

#include "platform/log_format.h"

namespace velmira::sim {

std::string FactorySerial(uint64_t seed)
{
    // A fixed odd multiplier spreads the consecutive seeds of one batch of disks.
    return StrPrintf("%016llX", static_cast<unsigned long long>(seed * 0x9E3779B97F4A7C15ull));
}

std::string SerialOfInfoPage(bool written, const std::array<uint8_t, 2048>& page, uint64_t seed)
{
    if (!written || std::memcmp(page.data(), "USBC", 4) != 0)
        return FactorySerial(seed);
    const std::size_t at = kInfoSerialDescriptor;
    const std::size_t length = page[at];
    // At least one character, a whole number of them, inside the page.
    if (page[at + 1] != 3 || length < 4 || length % 2 != 0 || at + length > page.size())
        return FactorySerial(seed);
    std::string serial;
    for (std::size_t i = at + 2; i < at + length; i += 2) {
        const uint8_t low = page[i], high = page[i + 1];
        if (high != 0 || low < 0x20 || low > 0x7E)
            return FactorySerial(seed);
        serial += static_cast<char>(low);
    }
    return serial;
}

} // namespace velmira::sim
