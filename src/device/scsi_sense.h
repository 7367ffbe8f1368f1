#pragma once
// Reading the sense data a disk returns with CHECK CONDITION, and the one-line account
// of a failed command that the drive logs at extra detail.

#include <cstdint>
#include <span>
#include <string>

#include "device/scsi_command.h"

namespace velmira {

struct SenseData {
    bool valid = false;       // a fixed (0x70/0x71) or descriptor (0x72/0x73) record
    bool descriptor = false;  // descriptor format
    bool deferred = false;    // the error belongs to an earlier command (0x71/0x73)
    uint8_t key = 0;          // sense key, 0..15
    uint8_t asc = 0;          // additional sense code
    uint8_t ascq = 0;         // its qualifier
};

// Decodes the first bytes of a sense record. Fields beyond what the record holds
// (its length, or the additional length it gives) read 0.
SenseData ReadSense(std::span<const uint8_t> sense);

// "NO SENSE", "NOT READY", ... for a sense key; "RESERVED" for the others.
const char* SenseKeyName(uint8_t key);

// What came back with a failed command: SCSI status, the sense key and ASC/ASCQ
// when there is sense data, the system error with its text, a time-out and the
// backend's note. Empty parts are left out.
std::string DescribeCommandFailure(const ScsiCommand& command);

} // namespace velmira
