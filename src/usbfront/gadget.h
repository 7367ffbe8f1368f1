#pragma once
// One USB gadget in configfs with a single FunctionFS function: created with its
// device strings, the function's file system mounted, and bound to a device
// controller (UDC) on request. Unbinding is an unplug as the host sees it.
// Needs root, configfs at /sys/kernel/config, libcomposite and usb_f_fs.

#include <cstdint>
#include <memory>
#include <string>

namespace velmira::usbfront {

struct GadgetSpec {
    std::string name;          // configfs folder and FunctionFS instance, e.g. "velmira1"
    std::string configfs = "/sys/kernel/config";
    std::string mountDir;      // where the function's file system is mounted
    uint16_t vendorId = 0x1d6b;   // Linux Foundation
    uint16_t productId = 0x0104;  // multifunction composite gadget
    std::string manufacturer, product, serial;
};

class UsbGadget {
public:
    static std::unique_ptr<UsbGadget> Create(const GadgetSpec& spec, std::string* error);
    ~UsbGadget();  // unbinds, unmounts and removes what Create made
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Linking the function into the configuration is done once its descriptors are
    // written (FunctionFS refuses a bind before that).
    bool LinkFunction(std::string* error);
    bool Bind(const std::string& udc, std::string* error);
    bool Unbind(std::string* error);
    bool Bound() const { return bound_; }
    const std::string& MountDir() const { return spec_.mountDir; }

private:
    explicit UsbGadget(GadgetSpec spec);
    std::string Root() const;

    GadgetSpec spec_;
    bool mounted_ = false;
    bool linked_ = false;
    bool bound_ = false;
};

} // namespace velmira::usbfront
