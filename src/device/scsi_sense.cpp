/*
 * Decodes raw sense bytes into a key and its qualifiers, and joins them with the other results of
 * a failed command into one line of text. ReadSense picks the layout from the response code and
 * leaves the record invalid for an empty span or an unknown code. DescribeCommandFailure relies on
 * that flag to choose between the decoded text and the bare response code.
 */
#include "device/scsi_sense.h"

#include <algorithm>
#include <system_error>

#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr const char* kKeyNames[16] = {
    "NO SENSE",        "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",    "HARDWARE ERROR", "ILLEGAL REQUEST",
    "UNIT ATTENTION",  "DATA PROTECT",    "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    nullptr,           "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED",
};

} // namespace

SenseData ReadSense(std::span<const uint8_t> sense)
{
    SenseData data;
    if (sense.empty())
        return data;
    // The top bit is a separate flag in fixed format, so 0xF0 is handled as 0x70.
    const uint8_t response = sense[0] & 0x7F;
    auto at = [&](std::size_t i, std::size_t end) -> uint8_t { return i < end ? sense[i] : 0; };
    if (response == 0x70 || response == 0x71) {
        // Fixed format: key in byte 2, ASC/ASCQ in bytes 12 and 13, held only when the
        // additional length (byte 7) reaches them.
        const std::size_t end = sense.size() < 8 ? sense.size() : std::min<std::size_t>(sense.size(), 8u + sense[7]);
        data.valid = true;
        data.deferred = response == 0x71;
        data.key = at(2, end) & 0x0F;
        // An 18-byte record with additional length 4 ends at 8 + 4 = 12, so both codes read 0;
        // with additional length 10 it ends at 18 and both are taken.
        data.asc = at(12, end);
        data.ascq = at(13, end);
    } else if (response == 0x72 || response == 0x73) {
        // Descriptor format: key, ASC and ASCQ in bytes 1 to 3.
        data.valid = true;
        data.descriptor = true;
        data.deferred = response == 0x73;
        data.key = at(1, sense.size()) & 0x0F;
        data.asc = at(2, sense.size());
        data.ascq = at(3, sense.size());
    }
    return data;
}

// Key 12 has a null entry and falls to "RESERVED", as do values above 15.
const char* SenseKeyName(uint8_t key) { return key < 16 && kKeyNames[key] ? kKeyNames[key] : "RESERVED"; }

std::string DescribeCommandFailure(const ScsiCommand& command)
{
    std::string text = StrPrintf("status 0x%02X", command.scsiStatus);
    // The backend sets the length, so it is capped at the 18 bytes the array holds.
    const std::size_t length = std::min<std::size_t>(command.senseLength, command.sense.size());
    const SenseData sense = ReadSense(std::span<const uint8_t>(command.sense.data(), length));
    if (sense.valid) {
        // Status 0x02 with key 2 and ASC 0x3A reads "status 0x02, sense key 0x2 (NOT READY),
        // ASC/ASCQ 0x3A/0x00".
        text += StrPrintf(", sense key 0x%X", sense.key) + " (" + SenseKeyName(sense.key) + ")";
        text += StrPrintf(", ASC/ASCQ 0x%02X", sense.asc) + StrPrintf("/0x%02X", sense.ascq);
        if (sense.deferred)
            text += " (deferred)";
    } else if (length != 0) {
        text += StrPrintf(", sense response code 0x%02X not readable", command.sense[0]);
    }
    if (command.systemError != 0)
        text += ", system error " + std::to_string(command.systemError) + " (" +
                std::system_category().message(command.systemError) + ")";
    if (command.timedOut)
        text += ", timed out";
    if (!command.backendNote.empty())
        text += ", " + command.backendNote;
    return text;
}

} // namespace velmira
