/*
 * Keeps a table of open station disks by slot, where the slot follows from the location code of
 * the port a disk is plugged into. ScanDevices rebuilds the table from the full disk list, while
 * OnVolumeArrival and OnVolumeRemoval change it letter by letter. Both ways in use MapPort to turn
 * a letter into a slot and FillEntry to hand the opened handle to the table. From then on the
 * handle belongs to its entry and is closed through CloseSlotDevice, on removal, eject, rescan or
 * destruction.
 */
#include "device/device_discovery.h"

#include "device/scsi_commands.h"
#include "device/station_disk.h"

namespace velmira {

namespace {

// Letters A and B are left out of the scan and of the arrival and removal events alike.
constexpr char kFirstScannedLetter = 'C';

char Upper(char letter)
{
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool IsLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

} // namespace

DeviceDiscovery::DeviceDiscovery(DeviceTree& tree, PortStore& ports) : tree_(tree), store_(ports)
{
    letterSlot_.fill(-1);
}

DeviceDiscovery::~DeviceDiscovery() { CloseAllDevices(); }

int DeviceDiscovery::ScanDevices()
{
    // Emptying the table first closes the old handles and lets IsFurtherUnit compare only with
    // disks found in this scan.
    CloseAllDevices();
    for (const RemovableDisk& disk : tree_.ListRemovableDisks()) {
        if (!IsLetter(disk.letter) || disk.letter < kFirstScannedLetter)
            continue;
        const DeviceHandle handle = tree_.Open(disk.letter);
        if (handle == kNoDevice)
            continue;
        // The disk is identified before MapPort runs, so a foreign disk found by the scan teaches
        // the port map no new code. Until FillEntry takes the handle, each way out has to close it
        // here.
        if (!IsStationDisk(handle, vendorName_)) {
            tree_.Close(handle);
            continue;
        }
        const uint8_t version = ReadFirmwareVersion(handle, vendorName_);
        const int slot = MapPort(disk.letter);
        if (slot < 0 || slot >= kSlotEntries) {
            tree_.Close(handle);
            continue;
        }
        FillEntry(slot, handle, disk.letter, version);
        slotSerial_[slot] = disk.serialNumber;
    }
    return DeviceCount() & 0xFF;
}

// The storage number ties the two views of a disk together: MapPort has it from a volume,
// EjectSlot from an open handle.
std::optional<RemovableDisk> DeviceDiscovery::FindDiskNode(uint32_t storageNumber)
{
    for (RemovableDisk& disk : tree_.ListRemovableDisks())
        if (disk.storageNumber == storageNumber)
            return std::move(disk);
    return std::nullopt;
}

int DeviceDiscovery::MapPort(char letter)
{
    letter = Upper(letter);
    if (!IsLetter(letter))
        return -1;
    // Whatever disk had this letter before, it is not the one mapped now: a disk that
    // maps to no slot must not inherit the slot of the letter's last owner.
    letterSlot_[letter - 'A'] = -1;
    const auto volume = tree_.FindDisk(letter);
    if (!volume)
        return -1;
    const auto node = FindDiskNode(volume->storageNumber);
    if (!node || !node->locationCode)
        return -1;
    const int32_t code = *node->locationCode;
    // A known code gives its slot at once; an unknown one is learned through the store. The result
    // is checked again below because it indexes the slot arrays.
    int slot = ports_.Find(code);
    if (slot < 0)
        slot = ports_.Learn(code, store_);
    if (slot < 0 || slot >= kSlotEntries)
        return -1;
    // This comes before the letter is recorded, so a further unit's letter stays at -1 and its
    // later removal cannot empty the slot of the unit that holds it.
    if (IsFurtherUnit(slot, letter, code))
        return -1;
    slotDeviceName_[slot] = node->friendlyName.substr(0, kSlotDeviceNameChars);
    letterSlot_[letter - 'A'] = slot;
    return slot;
}

bool DeviceDiscovery::IsFurtherUnit(int slot, char letter, int32_t code)
{
    // The units of one disk (a CD-ROM unit and a public one, or two disks) share the
    // port's code. The unit that holds the slot keeps it while it is there; the others
    // belong to that slot and get no slot, no device and no job of their own.
    const DeviceEntry& entry = table_[slot];
    if (!entry.Filled() || entry.DriveLetter == letter)
        return false;
    // The tree is asked afresh because the entry may be out of date. If E holds the slot and F
    // arrives with the same code, F is refused while E is still listed there; once E is gone, F
    // may take the slot.
    const auto holder = tree_.FindDisk(entry.DriveLetter);
    return holder && holder->locationCode == code;
}

// Callers set the slot's serial number after this call, since closing the previous disk in here
// clears it.
void DeviceDiscovery::FillEntry(int slot, DeviceHandle handle, char letter, uint8_t version)
{
    // A second disk mapped to a filled slot (two letters on one port) must not leak
    // the first handle.
    if (table_[slot].Filled())
        CloseSlotDevice(slot);
    DeviceEntry& entry = table_[slot];
    entry.LetterMask = LetterBit(letter);
    entry.FirmwareVersion = version;
    entry.DriveLetter = letter;
    entry.Handle = handle;
}

int DeviceDiscovery::OpenSlotDevice(int slot, char letter)
{
    if (slot < 0 || slot >= kSlotEntries)
        return DeviceCount();
    // The old disk is closed before the new one is checked, so any failure below leaves the slot
    // empty. The return value is the device count either way and does not tell whether the opening
    // worked.
    if (table_[slot].Filled())
        CloseSlotDevice(slot);
    letter = Upper(letter);
    const std::optional<RemovableDisk> disk = IsLetter(letter) ? tree_.FindDisk(letter) : std::nullopt;
    if (!disk)
        return DeviceCount();
    const DeviceHandle handle = tree_.Open(letter);
    if (handle == kNoDevice)
        return DeviceCount();
    if (!IsStationDisk(handle, vendorName_)) {
        tree_.Close(handle);
        return DeviceCount();
    }
    FillEntry(slot, handle, letter, ReadFirmwareVersion(handle, vendorName_));
    slotSerial_[slot] = disk->serialNumber;
    return DeviceCount();
}

void DeviceDiscovery::CloseSlotDevice(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= kDeviceEntries)
        return;
    DeviceEntry& entry = table_[entryIndex];
    // The exchange takes the handle out of the entry in one step, so a repeated call finds
    // kNoDevice and does not close it twice.
    const DeviceHandle handle = entry.Handle.exchange(kNoDevice);
    if (handle != kNoDevice)
        tree_.Close(handle);
    entry.LetterMask = 0;
    entry.FirmwareVersion = 0;
    entry.DriveLetter = ' ';
    // The table may be longer than the slot arrays, and serial numbers exist for slots only.
    if (entryIndex < kSlotEntries)
        slotSerial_[entryIndex].clear();
}

void DeviceDiscovery::CloseAllDevices()
{
    for (int n = 0; n < kDeviceEntries; ++n)
        CloseSlotDevice(n);
}

void DeviceDiscovery::CloseSlotDevices()
{
    for (int n = 0; n < kSlotEntries; ++n)
        CloseSlotDevice(n);
}

DeviceHandle DeviceDiscovery::SlotDevice(int slot)
{
    if (slot < 0 || slot >= kSlotEntries)
        return kNoDevice;
    const DeviceHandle handle = table_[slot].Handle.load();
    // A unit that is not ready is asked for its sense data, which in SCSI also collects a pending
    // condition such as a medium change. The handle is returned whatever the answers are.
    if (handle != kNoDevice && !TestUnitReady(handle))
        RequestSense(handle);
    return handle;
}

uint8_t DeviceDiscovery::SlotFirmwareVersion(int slot) const
{
    return slot >= 0 && slot < kSlotEntries ? table_[slot].FirmwareVersion.load() : 0;
}

uint32_t DeviceDiscovery::SlotLetterMask(int slot) const
{
    return slot >= 0 && slot < kSlotEntries ? table_[slot].LetterMask : 0;
}

int DeviceDiscovery::DeviceCount() const
{
    int count = 0;
    for (int n = 0; n < kSlotEntries; ++n)
        count += table_[n].Filled() ? 1 : 0;
    return count;
}

int DeviceDiscovery::LetterSlot(char letter) const
{
    letter = Upper(letter);
    return IsLetter(letter) ? letterSlot_[letter - 'A'] : -1;
}

std::string DeviceDiscovery::SlotDeviceName(int slot) const
{
    return slot >= 0 && slot < kSlotEntries ? slotDeviceName_[slot] : std::string();
}

std::vector<SlotArrival> DeviceDiscovery::OnVolumeArrival(uint32_t unitMask)
{
    std::vector<SlotArrival> arrivals;
    for (char letter = kFirstScannedLetter; letter <= 'Z'; ++letter) {
        if ((unitMask & LetterBit(letter)) == 0)
            continue;
        const int slot = MapPort(letter);
        if (slot < 0 || slot >= kSlotEntries)
            continue;
        OpenSlotDevice(slot, letter);
        // An arrival is reported for every letter that maps to a slot, even when OpenSlotDevice
        // left that slot empty, so a receiver must check the handle.
        arrivals.push_back({slot, letter, SlotDevice(slot), SlotFirmwareVersion(slot), SlotSerialNumber(slot)});
    }
    return arrivals;
}

std::vector<int> DeviceDiscovery::OnVolumeRemoval(uint32_t unitMask)
{
    std::vector<int> slots;
    for (char letter = kFirstScannedLetter; letter <= 'Z'; ++letter) {
        if ((unitMask & LetterBit(letter)) == 0)
            continue;
        const int slot = LetterSlot(letter);
        // The letter is forgotten even when the slot is kept for another disk. For example, if the
        // disk of slot 3 came back as F before E's removal is handled, E loses its mapping and
        // slot 3 stays open.
        letterSlot_[letter - 'A'] = -1;
        if (slot < 0 || slot >= kSlotEntries)
            continue;
        // The slot may hold another disk by now (its own disk came back under another
        // letter): only the slot of the disk that left is emptied.
        const DeviceEntry& entry = table_[slot];
        if (entry.Filled() && entry.DriveLetter != letter)
            continue;
        // A slot already emptied, as after EjectSlot, also gets here through its remembered letter
        // and is still reported.
        CloseSlotDevice(slot);
        slots.push_back(slot);
    }
    return slots;
}

SlotEject DeviceDiscovery::EjectSlot(int slot)
{
    SlotEject result;
    if (slot < 0 || slot >= kSlotEntries)
        return result;
    const DeviceHandle handle = table_[slot].Handle.load();
    result.letter = table_[slot].DriveLetter;
    // The storage number has to be read while the handle is open; the slot is closed next, so that
    // this handle does not hold the disk during the eject. The slot therefore stays empty even
    // when the eject is refused.
    const std::optional<uint32_t> number =
        handle == kNoDevice ? std::nullopt : tree_.StorageNumberOf(handle);
    CloseSlotDevice(slot);
    if (!number)
        return result;
    const auto node = FindDiskNode(*number);
    if (!node) {
        result.outcome = SlotEject::Outcome::NoNode;
        return result;
    }
    result.disk = *node;
    result.tries = EjectDisk(tree_, *node);
    result.outcome = result.tries.reply.Done() ? SlotEject::Outcome::Ejected : SlotEject::Outcome::Refused;
    return result;
}

std::optional<RemovableDisk> DeviceDiscovery::SlotDisk(int slot)
{
    if (slot < 0 || slot >= kSlotEntries || !table_[slot].Filled())
        return std::nullopt;
    return tree_.FindDisk(table_[slot].DriveLetter);
}

// Letters lose their slots together with the port map, but the table is not touched: open disks
// stay open until they are closed or scanned again.
void DeviceDiscovery::ResetPorts()
{
    ports_.Reset(store_);
    letterSlot_.fill(-1);
}

} // namespace velmira
