/*
 * Formats the station's fixed texts from their arguments alone, with no state kept between calls;
 * the title takes a finished version text as its input.
 */
#include "app/station_texts.h"

#include "platform/log_format.h"

namespace velmira {

std::string VersionText(std::string_view edition)
{
    return std::string("3") + ".102  (2010.01.11)" + " (" + std::string(edition) + ")";
}

std::string WindowTitle(const std::string& versionText)
{
    return StrPrintf("USB Flash Sorting and Mass Production Utility, Ver %s", versionText.c_str());
}

std::string ControllerText(uint8_t version)
{
    if ((version & 0xF0) == 0xB0)
        return StrPrintf("Q9R750 <%02X>", version);
    // Bit 0 splits the 0x90 family: 0x92 masks to 0x90 and is Q9R716, 0x93 masks to 0x91 and is
    // Q9R715T.
    if ((version & 0xF1) == 0x90)
        return StrPrintf("Q9R716 <%02X>", version);
    if ((version & 0xF1) == 0x91)
        return StrPrintf("Q9R715T <%02X>", version);
    if (version >= 0x80 && version <= 0x8F)
        return StrPrintf("Q9R715 <%02X>", version);
    return StrPrintf("< IC=%02X >", version);
}

} // namespace velmira
