#pragma once
// What the mass-storage function tells the host about itself through FunctionFS: one
// interface (class 8 mass storage, subclass 6 SCSI transparent, protocol 0x50
// Bulk-Only) with a bulk-in and a bulk-out endpoint at full and high speed, its name
// string, and the answers to the class's control requests on endpoint 0.

#include <cstdint>
#include <string>
#include <vector>

namespace velmira::usbfront {

// The descriptor blob written to ep0 before the gadget is bound (FunctionFS format 2).
// The bulk-in endpoint comes first, so FunctionFS names it ep1 and the bulk-out ep2.
std::vector<uint8_t> FunctionDescriptors();

// The string blob written after the descriptors: US English, the interface's name.
std::vector<uint8_t> FunctionStrings(const std::string& interfaceName);

// A control request's setup packet as FunctionFS hands it over.
struct ControlSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

enum class ControlAnswer : uint8_t {
    GetMaxLun,  // answer one byte: the highest LUN number
    Reset,      // Bulk-Only Mass Storage Reset: acknowledge and reset the transport
    Stall,      // not ours, or malformed: stall ep0
};
ControlAnswer AnswerControlRequest(const ControlSetup& setup);

} // namespace velmira::usbfront
