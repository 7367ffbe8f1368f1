/*
 * Decides from a 56-byte inquiry reply whether a disk belongs to the station, trying product
 * prefixes first and then the vendor field. The comparisons work on raw bytes and are
 * case-sensitive.
 */
#include "device/station_disk.h"

#include <cstring>
#include <string_view>

#include "device/scsi_commands.h"

namespace velmira {

bool InquiryVendorIs(const uint8_t* inquiry56, const std::string& vendorName)
{
    if (vendorName.empty())
        return false;
    // "ABC" is compared once with five blanks after it and once with five zeros. A name longer
    // than eight characters is cut, so only its first eight count.
    for (char pad : {' ', '\0'}) {
        char field[8];
        std::memset(field, pad, sizeof field);
        std::memcpy(field, vendorName.data(), vendorName.size() < 8 ? vendorName.size() : 8);
        if (std::memcmp(inquiry56 + 8, field, 8) == 0)
            return true;
    }
    return false;
}

bool IsStationInquiry(const uint8_t* inquiry56, const std::string& vendorName)
{
    // "MORAK" counts by its first four characters.
    static constexpr std::string_view kProductPrefixes[] = {"Q9DSK", "5SDSK", "6SDSK",   "FSDSK", "TESTK",
                                                            "MVDSK", "PLOVDSK", "6SDS", "MORA"};
    // Each prefix is compared over its own length; what follows it in the product field does not
    // matter.
    for (std::string_view prefix : kProductPrefixes)
        if (std::memcmp(inquiry56 + 36, prefix.data(), prefix.size()) == 0)
            return true;
    return std::memcmp(inquiry56 + 8, "MORVANTE", 8) == 0 || InquiryVendorIs(inquiry56, vendorName);
}

bool IsStationDisk(DeviceHandle device, const std::string& vendorName)
{
    uint8_t inquiry[kInquiryLength] = {};
    return Inquiry(device, inquiry) && IsStationInquiry(inquiry, vendorName);
}

} // namespace velmira
