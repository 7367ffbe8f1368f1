/*
 * Turns text from sysfs, udev and /proc into facts about a disk, without system calls of its own.
 * The centre is UsbTreeLevels, which splits a device path, finds the SCSI, USB and root hub
 * elements in it and lists them from the disk upwards; PortLocationCode folds that list into a
 * number, and IsUsbDisk falls back on it when udev names no bus. The number and path parsers
 * answer malformed input with nullopt or false, and the views they hand around point into the
 * caller's text.
 */
#include "device/linux/sysfs_parse.h"

#include "device/linux/mount_table.h"
#include "device/location_code.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace velmira::linuxdev {

namespace {

// Drops empty parts, so "/a//b/" gives "a" and "b"; a caller that cares about repeated separators
// must check for them itself. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            parts.push_back(text.substr(start, stop - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the whole text or nothing: a sign, a blank, a trailing character or a value over 32 bits
// gives nullopt.
std::optional<uint32_t> Number(std::string_view text, int base = 10)
{
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "6:0:0:0": host, channel, target, LUN.
bool IsScsiAddress(std::string_view part)
{
    const auto fields = Split(part, ':');
    // Counting the colons as well catches "6::0:0:0", where Split drops the empty field and leaves
    // four good ones.
    return fields.size() == 4 && std::all_of(fields.begin(), fields.end(), AllDigits) &&
           std::count(part.begin(), part.end(), ':') == 3;
}

// "1-2", "1-2.3.4": bus, then the port chain from the root hub down.
std::optional<std::vector<uint32_t>> UsbDevicePorts(std::string_view part)
{
    const std::size_t dash = part.find('-');
    // A colon marks a USB interface such as "1-2.3:1.0", not a device.
    if (dash == std::string_view::npos || part.find(':') != std::string_view::npos)
        return std::nullopt;
    const auto bus = Number(part.substr(0, dash));
    if (!bus)
        return std::nullopt;
    std::vector<uint32_t> chain{*bus};
    const std::string_view ports = part.substr(dash + 1);
    // Split would hide empty ports, so stray dots are refused before it runs.
    if (ports.empty() || ports.front() == '.' || ports.back() == '.' || ports.find("..") != std::string_view::npos)
        return std::nullopt;
    for (std::string_view port : Split(ports, '.')) {
        const auto number = Number(port);
        if (!number)
            return std::nullopt;
        chain.push_back(*number);
    }
    return chain;
}

// "0000:00:14.0": domain, bus, device, function.
std::optional<uint32_t> PciFunction(std::string_view part)
{
    const auto fields = Split(part, ':');
    if (fields.size() != 3 || fields[0].size() != 4 || fields[1].size() != 2)
        return std::nullopt;
    const std::size_t dot = fields[2].find('.');
    if (dot != 2 || fields[2].size() != 4)
        return std::nullopt;
    if (!Number(fields[0], 16) || !Number(fields[1], 16) || !Number(fields[2].substr(0, 2), 16))
        return std::nullopt;
    // "0000:00:14.0" gives 0, the digit after the dot; the size checks above guarantee that it is
    // exactly one character.
    return Number(fields[2].substr(3), 16);
}

std::string Trim(std::string text)
{
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notBlank));
    // base() of the reverse iterator is one past the last non-blank character, so that character
    // is kept.
    text.erase(std::find_if(text.rbegin(), text.rend(), notBlank).base(), text.end());
    return text;
}

// udev writes unsafe bytes of an encoded property as "\xNN".
std::string DecodeHexEscapes(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 4 <= text.size() && text[i + 1] == 'x') {
            // Two hex digits make one byte, so "\x20" becomes a blank; the skip of 3 plus the
            // loop's own step passes all four characters. A backslash that starts no such escape
            // is copied as it stands.
            if (const auto value = Number(text.substr(i + 2, 2), 16)) {
                out.push_back(static_cast<char>(*value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string Property(const UdevProperties& properties, std::string_view key)
{
    const auto it = properties.find(key);
    return it == properties.end() ? std::string() : it->second;
}

std::string NamePart(const UdevProperties& properties, std::string_view encodedKey, std::string_view plainKey)
{
    std::string encoded = Property(properties, encodedKey);
    // Tested before trimming: an encoded name of nothing but blanks gives an empty name, not the
    // plain form.
    if (!encoded.empty())
        return Trim(DecodeHexEscapes(encoded));
    std::string plain = Property(properties, plainKey);
    std::replace(plain.begin(), plain.end(), '_', ' ');
    return Trim(plain);
}

} // namespace

bool KernelNameBefore(std::string_view a, std::string_view b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The minor number must stay below 2^20 or it would run into the major one. Major 8 and minor 16
// give 8388624.
uint32_t StorageNumberOfDevice(uint32_t major, uint32_t minor) { return (major << 20) | minor; }

std::optional<std::vector<TreeLevel>> UsbTreeLevels(std::string_view sysfsPath)
{
    const auto parts = Split(sysfsPath, '/');
    // The SCSI device of the disk is the last host:channel:target:LUN element.
    std::optional<std::size_t> scsiAt;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (IsScsiAddress(parts[i]))
            scsiAt = i;
    if (!scsiAt)
        return std::nullopt;
    // The disk's USB device is the last bus-port element before it, its root hub the
    // "usbN" element before that, and the host controller the element before the hub.
    std::optional<std::size_t> usbAt;
    for (std::size_t i = 0; i < *scsiAt; ++i)
        if (UsbDevicePorts(parts[i]))
            usbAt = i;
    if (!usbAt)
        return std::nullopt;
    std::optional<std::size_t> rootAt;
    for (std::size_t i = 0; i < *usbAt; ++i)
        if (parts[i].size() > 3 && parts[i].substr(0, 3) == "usb" && AllDigits(parts[i].substr(3)))
            rootAt = i;
    if (!rootAt)
        return std::nullopt;
    const auto chain = *UsbDevicePorts(parts[*usbAt]);
    const auto rootBus = Number(parts[*rootAt].substr(3));
    // A port name begins with the bus number of its own root hub: "1-2" belongs under "usb1", not
    // under "usb2".
    if (!rootBus || *rootBus != chain.front())
        return std::nullopt;

    // For ".../0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/host6/target6:0:0/6:0:0:0" the chain is {1,
    // 2, 3} and the levels become 0 USBSTOR, 3 USB, 2 USB, 1 USB, 0 PCI. The chain runs from the
    // root hub down, so it is read backwards, stopping before its first entry, the bus, which is
    // added separately.
    std::vector<TreeLevel> levels;
    const auto scsiFields = Split(parts[*scsiAt], ':');
    levels.push_back({*Number(scsiFields[3]), "USBSTOR"});
    for (std::size_t i = chain.size() - 1; i >= 1; --i)
        levels.push_back({chain[i], "USB"});
    levels.push_back({*rootBus, "USB"});
    if (*rootAt > 0)
        if (const auto function = PciFunction(parts[*rootAt - 1]))
            levels.push_back({*function, "PCI"});
    return levels;
}

std::optional<int32_t> PortLocationCode(std::string_view sysfsPath)
{
    auto levels = UsbTreeLevels(sysfsPath);
    if (!levels)
        return std::nullopt;
    // In the example in UsbTreeLevels, LUN 1 would give 0x13210 and LUN 0 gives 0x3210; with the
    // digit cleared both give 0x3210.
    levels->front().address = 0;
    return LocationCode(*levels);
}

bool IsUsbDisk(const UdevProperties& properties)
{
    if (Property(properties, "SUBSYSTEM") != "block" || Property(properties, "DEVTYPE") != "disk")
        return false;
    const std::string bus = Property(properties, "ID_BUS");
    // A bus that udev names is final, even if the path runs through USB; the path decides only
    // when the bus is absent or empty.
    if (!bus.empty())
        return bus == "usb";
    return UsbTreeLevels(Property(properties, "DEVPATH")).has_value();
}

std::string FriendlyNameFromUdev(const UdevProperties& properties)
{
    const std::string vendor = NamePart(properties, "ID_VENDOR_ENC", "ID_VENDOR");
    const std::string model = NamePart(properties, "ID_MODEL_ENC", "ID_MODEL");
    // At most one of the two has text here, so plain joining adds no stray blank.
    if (vendor.empty() || model.empty())
        return vendor + model;
    return vendor + " " + model;
}

std::string UsbSerialFromUdev(const UdevProperties& properties)
{
    return Property(properties, "ID_SERIAL_SHORT");
}

bool HasEffectiveCapability(std::string_view procStatus, int bit)
{
    for (std::string_view line : Split(procStatus, '\n')) {
        if (line.substr(0, 7) != "CapEff:")
            continue;
        std::string_view hex = line.substr(7);
        // from_chars does not skip leading blanks, and the kernel puts a tab after the colon.
        while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t'))
            hex.remove_prefix(1);
        while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' '))
            hex.remove_suffix(1);
        uint64_t mask = 0;
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), mask, 16);
        if (error != std::errc() || end != hex.data() + hex.size() || hex.empty())
            return false;
        // A mask of 0000000000020000 holds just bit 17. The range test comes first because
        // shifting by a negative count, or by 64 or more, is undefined.
        return bit >= 0 && bit < 64 && ((mask >> bit) & 1u) != 0;
    }
    return false;
}

std::optional<std::string> MountPointOf(std::string_view procMounts, std::string_view node)
{
    for (std::string_view line : Split(procMounts, '\n')) {
        const auto fields = Split(line, ' ');
        if (fields.size() < 2)
            continue;
        const std::string_view device = fields[0];
        if (device.substr(0, node.size()) != node)
            continue;
        const std::string_view rest = device.substr(node.size());
        // For node "/dev/sda" this accepts "/dev/sda1" but passes over "/dev/sdaa" and
        // "/dev/sdaa1".
        if (!rest.empty() && !AllDigits(rest))
            continue;
        return DecodeOctalEscapes(fields[1]);
    }
    return std::nullopt;
}

} // namespace velmira::linuxdev
