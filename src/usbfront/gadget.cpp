/*
 * Builds a USB gadget by making configfs directories and writing attribute files, each of which
 * the kernel acts on at once. The calls have an order: Create makes the tree and mounts the
 * function's file system, the descriptors are then written through that mount, LinkFunction adds
 * the function to the configuration, and Bind attaches a controller. Three flags record how far
 * this got, and the destructor uses them to undo the steps in reverse.
 */
#include "usbfront/gadget.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmira::usbfront {

namespace fs = std::filesystem;

namespace {

// Writes one attribute and a newline. The kernel judges a value when it is written, not when the
// file is opened, so the stream is flushed before its state is tested; without the flush a refusal
// would surface in the destructor and be lost.
bool WriteAttribute(const std::string& path, const std::string& value, std::string* error)
{
    std::ofstream out(path);
    out << value << '\n';
    out.flush();
    if (out)
        return true;
    if (error)
        *error = "cannot write \"" + value + "\" to " + path + ": " + std::strerror(errno);
    return false;
}

std::string Hex4(uint16_t value)
{
    // Eight bytes hold the six characters and the terminator: 0x0104 becomes "0x0104", leading
    // zero kept.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

} // namespace

UsbGadget::UsbGadget(GadgetSpec spec) : spec_(std::move(spec)) {}

std::string UsbGadget::Root() const { return spec_.configfs + "/usb_gadget/" + spec_.name; }

std::unique_ptr<UsbGadget> UsbGadget::Create(const GadgetSpec& spec, std::string* error)
{
    std::unique_ptr<UsbGadget> gadget(new UsbGadget(spec));
    const std::string root = gadget->Root();
    std::error_code ec;
    if (!fs::is_directory(spec.configfs + "/usb_gadget", ec)) {
        if (error)
            *error = spec.configfs + "/usb_gadget is missing (configfs mounted? module libcomposite loaded?)";
        return nullptr;
    }
    if (fs::exists(root, ec)) {
        if (error)
            *error = root + " exists already (another USB front running, or one that did not clean up)";
        return nullptr;
    }
    // The "ffs." prefix selects FunctionFS and the remainder names the instance; the mount below
    // must pass that same name as its source.
    const std::string function = root + "/functions/ffs." + spec.name;
    const std::string config = root + "/configs/c.1";
    // The chain stops at the first failure, so ec still holds that step's cause for the message.
    // The function directory comes last, and its absence adds the module hint.
    const bool made = fs::create_directory(root, ec) && fs::create_directories(root + "/strings/0x409", ec) &&
                      fs::create_directories(config + "/strings/0x409", ec) && fs::create_directory(function, ec);
    if (!made) {
        if (error)
            *error = "cannot make the gadget in " + root + ": " + ec.message() +
                     (fs::exists(function) ? "" : " (module usb_f_fs loaded?)");
        return nullptr;
    }
    // WriteAttribute has already filled the error when this chain stops. Returning drops the
    // gadget, whose destructor removes the directories made so far.
    if (!WriteAttribute(root + "/idVendor", Hex4(spec.vendorId), error) ||
        !WriteAttribute(root + "/idProduct", Hex4(spec.productId), error) ||
        !WriteAttribute(root + "/bcdUSB", "0x0200", error) || !WriteAttribute(root + "/bcdDevice", "0x0100", error) ||
        !WriteAttribute(root + "/strings/0x409/manufacturer", spec.manufacturer, error) ||
        !WriteAttribute(root + "/strings/0x409/product", spec.product, error) ||
        !WriteAttribute(root + "/strings/0x409/serialnumber", spec.serial, error) ||
        !WriteAttribute(config + "/strings/0x409/configuration", "Mass storage", error) ||
        !WriteAttribute(config + "/MaxPower", "100", error))
        return nullptr;
    // The result is not tested here: a missing directory makes the mount fail, and that is
    // reported.
    fs::create_directories(spec.mountDir, ec);
    if (::mount(spec.name.c_str(), spec.mountDir.c_str(), "functionfs", 0, nullptr) != 0) {
        if (error)
            *error = "cannot mount the function's file system on " + spec.mountDir + ": " + std::strerror(errno);
        return nullptr;
    }
    gadget->mounted_ = true;
    return gadget;
}

bool UsbGadget::LinkFunction(std::string* error)
{
    std::error_code ec;
    fs::create_symlink(Root() + "/functions/ffs." + spec_.name, Root() + "/configs/c.1/ffs." + spec_.name, ec);
    if (ec) {
        if (error)
            *error = "cannot put the function into the configuration: " + ec.message();
        return false;
    }
    // Set after the link exists, so the destructor removes the link only when this call made it.
    linked_ = true;
    return true;
}

bool UsbGadget::Bind(const std::string& udc, std::string* error)
{
    // A bound gadget reports success without comparing udc, so moving to another controller takes
    // an Unbind first.
    if (bound_)
        return true;
    if (!WriteAttribute(Root() + "/UDC", udc, error))
        return false;
    bound_ = true;
    return true;
}

bool UsbGadget::Unbind(std::string* error)
{
    // Succeeding when nothing is bound lets the destructor call this unconditionally. If the write
    // fails, bound_ stays true and a later call tries again.
    if (!bound_)
        return true;
    if (!WriteAttribute(Root() + "/UDC", "", error))
        return false;
    bound_ = false;
    return true;
}

// Goes from the outside in: the controller is released first, then the link, then the mount, then
// the directories that these were holding in use. Errors are ignored, so a gadget that was built
// halfway passes through the same steps.
UsbGadget::~UsbGadget()
{
    Unbind(nullptr);
    const std::string root = Root();
    std::error_code ec;
    if (linked_)
        fs::remove(root + "/configs/c.1/ffs." + spec_.name, ec);
    if (mounted_)
        ::umount(spec_.mountDir.c_str());
    // configfs folders go one by one, innermost first (rmdir, never a recursive remove).
    for (const std::string& dir : {root + "/configs/c.1/strings/0x409", root + "/configs/c.1",
                                   root + "/functions/ffs." + spec_.name, root + "/strings/0x409", root})
        ::rmdir(dir.c_str());
}

} // namespace velmira::usbfront
