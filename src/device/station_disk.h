#pragma once
// Recognition of the station's disks by their inquiry data.

#include <cstdint>
#include <string>

#include "device/device_handle.h"

namespace velmira {

// Whether the 8-byte vendor field at offset 8 of a 56-byte inquiry reply names
// `vendorName`. The field is padded with blanks; a configured name shorter than eight
// characters matches it padded either with blanks or with zeros. An empty name
// matches nothing.
bool InquiryVendorIs(const uint8_t* inquiry56, const std::string& vendorName);

// A station disk: the product field at offset 36 begins with one of the station's
// product prefixes, or the vendor field is "MORVANTE" or the configured vendor name.
bool IsStationInquiry(const uint8_t* inquiry56, const std::string& vendorName);

// Sends INQUIRY (56 bytes) and applies IsStationInquiry; false when the command fails.
bool IsStationDisk(DeviceHandle device, const std::string& vendorName);

} // namespace velmira
