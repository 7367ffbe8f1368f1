#pragma once
// What the firmware install and the card information read of the production
// settings and the station: the USB identity, the serial-number scheme, the firmware
// code file, and the station's one serial-number source. Filled by the job before the
// drive is built; read-only while the format runs (the source locks for itself).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmira {

struct ProductionSettings;
class SerialNumberSource;

struct CardSettings {
    uint16_t Vid = 0;
    uint16_t Pid = 0;
    std::string VendorName;
    std::string ProductName;
    int EnableSN = 0;
    int HidEnable = 0;
    int SNFormat = 0;
    int SNLength = 13;
    std::string FixedSN;
    std::string SNPrefix;
    uint8_t LedFlag = 0;
    uint8_t LedBlink = 0;
    int DoubleCheckISP = 0;
    // Section ISP, key CODE: a firmware image used instead of the built-in one; empty = none.
    std::filesystem::path FirmwareCodeFile;
    // The program's version text, for the tool text of the card information.
    std::string VersionText;
    // The job's slot (0..15), for the date-and-slot serial numbers.
    int Slot = 0;
    // Shared by every job of the station; absent = no serial number can be given.
    std::shared_ptr<SerialNumberSource> Serials;
    // Told the serial number taken for the disk, before its page is written; absent = none.
    std::function<void(const std::string& serial)> SerialGiven;
};

// The record's part of it (not the version text, the slot or the source).
CardSettings MakeCardSettings(const ProductionSettings& settings);

} // namespace velmira
