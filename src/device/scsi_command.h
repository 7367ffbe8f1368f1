#pragma once
// The one command record that travels from SendScsi to a transport backend and back.

#include <array>
#include <cstdint>
#include <string>

#include "device/device_handle.h"

namespace velmira {

inline constexpr uint32_t kMaxDataPhase = 65540;  // longest data phase a command may carry
inline constexpr uint32_t kScsiTimeoutMs = 4000;  // every command
inline constexpr int kFlagDataIn = 2;
inline constexpr int kFlagDataOut = 4;

enum class DataDirection : uint8_t { None, In, Out };

using Cdb = std::array<uint8_t, 12>;

struct ScsiCommand {
    Cdb cdb{};
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;   // source (out) or destination (in)
    uint32_t length = 0;       // data phase in bytes
    uint32_t timeoutMs = kScsiTimeoutMs;

    // Filled by the backend on the way back, for the log; SendScsi answers only 1 or 0.
    uint8_t scsiStatus = 0;
    std::array<uint8_t, 18> sense{};
    uint8_t senseLength = 0;
    int systemError = 0;       // errno or the platform's error number
    bool timedOut = false;
    std::string backendNote;   // a backend's own words on a failure
};

} // namespace velmira
