/*
 * Decides from made-up inquiry data whether a disk counts as a station disk. Each table row
 * becomes a 56-byte inquiry block through InquiryOf, which is then judged together with a
 * configured vendor name. Either a known product prefix, a built-in vendor or the configured
 * vendor is enough.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/station_disk.h"

namespace velmira {
namespace {

// Vendor text goes to bytes 8 to 15 and product text to bytes 36 to 55; longer text is cut, and
// shorter text leaves zeros behind it.
std::array<uint8_t, 56> InquiryOf(const char* vendor8, const char* product)
{
    std::array<uint8_t, 56> inq{};
    std::memcpy(&inq[8], vendor8, std::min<std::size_t>(std::strlen(vendor8), 8));
    std::memcpy(&inq[36], product, std::min<std::size_t>(std::strlen(product), 20));
    return inq;
}

TEST(StationDisk, ProductPrefixesAndVendors)
{
    struct Case {
        const char* vendor;
        const char* product;
        const char* configured;
        bool station;
    };
    // Product prefixes are case-sensitive and differ in length: 6SDS is enough, PLOVDS is not.
    // Vendors must match as a whole field, so ACMEX fails against ACME, while a configured
    // LONGNAMEXYZ is cut to the field's eight characters.
    const Case cases[] = {
        {"Generic ", "Q9DSK 2.0", "", true},  {"Generic ", "5SDSK", "", true},   {"Generic ", "6SDSK", "", true},
        {"Generic ", "FSDSK", "", true},      {"Generic ", "TESTK", "", true},   {"Generic ", "MVDSK", "", true},
        {"Generic ", "PLOVDSK", "", true},    {"Generic ", "PLOVDS", "", false}, {"Generic ", "6SDS", "", true},
        {"Generic ", "MORAK", "", true},      {"Generic ", "MORA", "", true},    {"Generic ", "MOR", "", false},
        {"Generic ", "Flash Disk", "", false}, {"Generic ", "q9dsk", "", false},
        {"MORVANTE", "Flash Disk", "", true}, {"MORVANT ", "Flash Disk", "", false},
        // The configured vendor, padded with blanks (as disks send it) or zeros.
        {"ACME    ", "Flash Disk", "ACME", true}, {"ACME", "Flash Disk", "ACME", true},
        {"ACMEX   ", "Flash Disk", "ACME", false}, {"ACME    ", "Flash Disk", "", false},
        {"LONGNAME", "Flash Disk", "LONGNAMEXYZ", true},
    };
    for (const Case& c : cases) {
        const auto inq = InquiryOf(c.vendor, c.product);
        EXPECT_EQ(IsStationInquiry(inq.data(), c.configured), c.station)
            << c.vendor << "/" << c.product << "/" << c.configured;
    }
}

} // namespace
} // namespace velmira
