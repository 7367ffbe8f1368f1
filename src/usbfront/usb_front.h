#pragma once
// The controller simulator as USB hardware: each simulated disk file becomes a USB
// mass-storage device on its own device controller (one dummy_hcd instance per port
// in a test machine), answering the host through FunctionFS with the Bulk-Only
// Transport. Every command block goes to the disk on a SimBus, the same simulated
// controller the in-process backend talks to, so a controller reset (FF 1D) takes the
// device off the host's bus and brings it back after the disk's reset delay.
// Control lines (front_commands.h) on a FIFO plug, unplug and hang disks.

#include <cstdio>
#include <string>
#include <vector>

namespace velmira::usbfront {

struct UsbFrontOptions {
    std::vector<std::string> diskFiles;  // port i + 1 serves diskFiles[i]
    std::vector<std::string> udcs;       // per port; empty: /sys/class/udc's controllers in name order
    std::string controlPath;             // FIFO made for the control lines; empty: none
    std::string configfs = "/sys/kernel/config";
    std::string runDir = "/run/velmira-usb";  // the function file systems are mounted here
    bool save = true;                    // write the disks back to their files at the end
};

// Serves until "quit", SIGINT or SIGTERM. Progress lines ("usb port 2: bound to
// dummy_udc.1", ...) go to `out`. Returns 0, or 1 with the reason on `err`.
int RunUsbFront(const UsbFrontOptions& options, std::FILE* out, std::FILE* err);

// The device controllers in /sys/class/udc (or `classDir`), in natural name order
// (dummy_udc.2 before dummy_udc.10).
std::vector<std::string> ListDeviceControllers(const std::string& classDir = "/sys/class/udc");

} // namespace velmira::usbfront
