#pragma once
// One job's production record: what a production line asks weeks later about a disk
// (which serial number, flash, bin and verdict; which station, slot and port) and what
// its yield figures are counted from. Plain data, written once when the job finishes.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace velmira::records {

// The kind of job; its text is what the records hold.
enum class JobKind { Production, CheckFlashId, CheckNormalOrDowngrade, Clean };
std::string_view JobKindText(JobKind kind);
// The kind of a text as JobKindText gives it; Production for anything else.
JobKind JobKindOf(std::string_view text);

struct JobRecord {
    std::string id;          // unique over all stations (32 hex digits); the database's key
    std::string station;     // the station's name
    int slot = 0;            // 1..16, as the window numbers them
    std::string location;    // the slot's USB location code
    std::time_t start = 0;   // station time (seconds since the epoch) when the job began
    std::time_t end = 0;     // and when it finished
    JobKind kind = JobKind::Production;
    std::string mode;        // the flash type the station runs ("Normal Flash", ..., "Clean")
    std::string method;      // the sorting method
    std::string flashId;     // ID bytes of the flash read from the disk, as hex ("98D798BA72")
    std::string flashName;   // the catalogue's name of the selected flash
    int chipEnables = 0;
    int64_t goodBlocks = 0;
    int pageMode = 0;        // the page-mode code the format gave the firmware (0 = full pages)
    int bin = 0;             // the disk-size bin (0 = none)
    int64_t capacity = 0;    // sectors the disk reports after the job (0 = none)
    std::string serial;      // the serial number it got (empty = none)
    bool passed = false;
    int resultCode = 0;
    std::string operatorText;  // the slot's status line at the end ("Err: ...", the completion text)
    std::string reportFile;    // the report saved for the job (empty = none)

    long ElapsedSeconds() const { return end > start ? static_cast<long>(end - start) : 0; }
    bool operator==(const JobRecord&) const = default;
};

// A new record id: 128 bits from the system's secure random source, as 32 hex digits.
std::string NewRecordId();

} // namespace velmira::records
