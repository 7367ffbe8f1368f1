#pragma once
// What the disk layout needs of the drive it lays out: one command with a 12-byte
// block and an optional data phase, the controller's serial-port commands, and the
// slot's log. The station's drive object stands behind it; tests record.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmira {

enum class UnitDirection : uint8_t { None, In, Out };
using UnitCdb = std::array<uint8_t, 12>;

class UnitPort {
public:
    virtual ~UnitPort() = default;
    // True on good status.
    virtual bool Command(const UnitCdb& cdb, uint8_t* data, uint32_t length, UnitDirection direction) = 0;
    virtual bool SetBaudRate(uint32_t baud) = 0;
    // One "S" "C" parameter packet of `kind` carrying `bytes`.
    virtual bool SendParameterPacket(uint8_t kind, std::span<const uint8_t> bytes) = 0;
    virtual void Log(std::string_view text) = 0;
};

} // namespace velmira
