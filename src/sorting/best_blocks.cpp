#include "sorting/best_blocks.h"

#include "platform/log_format.h"

namespace velmira {

// Placeholders until the best-block list is built: they fail clearly.

namespace {

void NotAvailable(CDrive& drive, const char* what)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: %s is not available in this build (%d).\r\n", what, drive.ErrorCode));
}

} // namespace

uint16_t GetBestBlock(CDrive& drive, SortingState&)
{
    NotAvailable(drive, "Best block list");
    return kNoBlock;
}

uint16_t TakeLastFreeBestBlock(CDrive& drive, SortingState&)
{
    NotAvailable(drive, "Best block list");
    return kNoBlock;
}

uint32_t TestBlockPages(CDrive& drive, const SortingState&, uint16_t, std::span<const uint8_t>, uint32_t& worstPage,
                        uint32_t)
{
    NotAvailable(drive, "Block page test");
    worstPage = 0;
    return 255;
}

} // namespace velmira
