#pragma once
// The card information page: the USB identity the controller presents (vendor and
// product identifiers, inquiry strings, string descriptors with the serial number)
// and the disk geometry it reports, in the 2048-byte page of the controller's
// information area. A pure builder; the card information step fills it and writes it.

#include <array>
#include <cstdint>
#include <string>

namespace velmira {

using CardInformationPage = std::array<uint8_t, 2048>;

struct CardInformation {
    uint16_t Vid = 0;
    uint16_t Pid = 0;
    std::string VendorName;   // at most 8 characters are used
    std::string ProductName;  // at most 16
    bool EnableSN = false;
    bool HidEnable = false;
    uint32_t MaxLba = 0;      // last logical sector as the page stores it (doubled for New-ID flash)
    bool Id21Bit0 = false;    // bit 0 of option ID21
    uint8_t HighPower = 0;    // option byte 9
    uint8_t LedFlag = 0;
    uint8_t LedBlink = 0;
    int32_t BackupBlockAddress = -1;
    uint32_t TotalBlocks = 0;
    uint16_t PagesPerBlock = 0;
    uint16_t BootBlock = 0;
    uint16_t SectorsPerPage = 0;
    std::string SerialNumber;  // at most 31 characters are used
    std::string VersionText;   // the program's version text
    std::string LocalTime;     // "YYYY-MM-DD HH:MM:SS"
};

// Multi-byte numbers little-endian; bytes 0..511 are 0 and 512..2047 0xFF where
// nothing is stored.
CardInformationPage BuildCardInformationPage(const CardInformation& info);

} // namespace velmira
