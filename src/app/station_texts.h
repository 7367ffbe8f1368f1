#pragma once
// The station's own texts: the version and build date, the window title, and the
// controller text of a disk whose firmware byte is outside the supported range.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmira {

// "3.102  (2010.01.11)" followed by " (", the edition label and ")".
std::string VersionText(std::string_view edition);

// "USB Flash Sorting and Mass Production Utility, Ver %s".
std::string WindowTitle(const std::string& versionText);

// By the firmware byte: "Q9R750 <%02X>" for 0xB0..0xBF, "Q9R716 <%02X>" and
// "Q9R715T <%02X>" for the 0x90 family, "Q9R715 <%02X>" for 0x80..0x8F, else
// "< IC=%02X >".
std::string ControllerText(uint8_t version);

// Whether the arrival handling accepts the controller (0xA4..0xA7).
inline bool IsArrivalSupported(uint8_t version) { return version >= 0xA4 && version <= 0xA7; }

} // namespace velmira
