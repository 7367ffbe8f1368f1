#pragma once
// The road to a disk. One backend is chosen at start-up: SG_IO on Linux, SCSI
// pass-through on Windows, or the controller simulator.

#include <memory>

#include "device/scsi_command.h"

namespace velmira {

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    // Sends one command to the device. True when it completed with good status.
    // Implementations keep no shared state between calls on different devices.
    virtual bool Execute(DeviceHandle device, ScsiCommand& command) = 0;
    // Backend name for logs and the information line ("SG_IO", "simulator", ...).
    virtual const char* Name() const = 0;
};

// Installs the station's transport (at start-up, before any worker runs) and returns
// the previous one. Tests install their own.
std::shared_ptr<ScsiTransport> SetTransport(std::shared_ptr<ScsiTransport> transport);
std::shared_ptr<ScsiTransport> CurrentTransport();

// Sends a 12-byte command with an optional data phase. flags: 2 = data in,
// 4 = data out; with length 0 the direction is dropped. Returns 1 on good status,
// 0 otherwise (also when no transport is installed, the device is -1 or the data
// phase is longer than 65,540 bytes; then nothing is sent). Never retries.
int SendScsi(DeviceHandle device, const uint8_t* cdb, void* data, uint32_t length, int flags);

// The same with the full record, for callers that want the sense data and errors.
int SendScsi(DeviceHandle device, ScsiCommand& command);

} // namespace velmira
