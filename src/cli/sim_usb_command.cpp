// velmira-cli sim usb FILE... : the simulated disks as USB mass-storage devices of this
// machine's USB device controllers (configfs gadget + FunctionFS), for a test machine
// with dummy_hcd. Runs until "quit" on the control FIFO, SIGINT or SIGTERM.

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "usbfront/usb_front.h"

namespace velmira::cli {

void AddSimUsbCommand(CLI::App& sim)
{
    auto o = std::make_shared<usbfront::UsbFrontOptions>();
    auto* usb = sim.add_subcommand("usb", "Serve simulated disk files as USB mass-storage devices (FunctionFS)");
    usb->add_option("FILE", o->diskFiles, "Disk files; the i-th is port i")->required();
    usb->add_option("--udc", o->udcs, "USB device controller per port (default: /sys/class/udc in order)");
    usb->add_option("--control", o->controlPath,
                    "FIFO to make for control lines: plug N, unplug N, hang N [OP], trace N, save, quit");
    usb->add_option("--configfs", o->configfs, "Where configfs is mounted (default /sys/kernel/config)");
    usb->add_option("--run-dir", o->runDir, "Where the function file systems are mounted (default /run/velmira-usb)");
    usb->add_flag("!--no-save", o->save, "Leave the disk files as they were");
    usb->callback([o] {
        if (const int rc = usbfront::RunUsbFront(*o, stdout, stderr); rc != 0)
            SetExitCode(rc);
    });
}

} // namespace velmira::cli
