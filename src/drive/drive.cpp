/*
 * Turns the drive's operations into vendor command blocks and sends them to the disk. Most
 * primitives build a block with a helper, pass it with buffer and direction to SendCommand, and
 * return its 1 or 0; SendCommand looks up the current device for each command, so a changed handle
 * takes effect at once. Failures are described in the log only at detail level 1 or more, and log
 * text goes nowhere while Log is null. The firmware byte read in the constructor decides later how
 * some commands are sent.
 */
#include "drive/drive.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device/scsi_commands.h"
#include "device/scsi_sense.h"
#include "device/scsi_transport.h"
#include "drive/vendor_commands.h"
#include "platform/log_format.h"

namespace velmira {

CDrive::CDrive(DeviceHandle device, const DriveContext& context) : Device(device), context_(context)
{
    SetClassName("CDrive");
    ReadFirmwareByte();
}

// Uses Device directly, because LiveDevice is not yet set while the base constructor runs.
void CDrive::ReadFirmwareByte() { FirmwareVersion = ReadFirmwareVersion(Device, context_.VendorName); }

void CDrive::SetClassName(const char* name)
{
    // Zero fill plus a copy of at most 19 characters keeps the 20-byte name terminated, however
    // long the given name is.
    className_.fill('\0');
    std::strncpy(className_.data(), name, className_.size() - 1);
}

int CDrive::Format()
{
    const std::string text = StrPrintf(
        "CQ9Drive::Format(): Should not come here!\nYou must overload Format() in your %s class!\n", ClassName());
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

uint32_t CDrive::GetProgress() { return 0; }

// ---- Logging ----

void CDrive::LogPrintf(const char* format, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    if (Log)
        Log->Append(FormatLogLine(kDriveLogMaxChars, format, a, b, c, d, e));
}

void CDrive::LogText(std::string_view text)
{
    if (Log)
        Log->Append(text.substr(0, kDriveLogMaxChars));
}

// ---- Command primitives ----

int CDrive::SendCommand(const Cdb& cdb, void* data, uint32_t length, int direction)
{
    ScsiCommand command;
    command.cdb = cdb;
    command.data = static_cast<uint8_t*>(data);
    command.length = length;
    // With length 0 neither branch applies and the direction keeps its default whatever the flags
    // say; if both flags were set, data-in would win.
    if (length != 0 && (direction & kFlagDataIn))
        command.direction = DataDirection::In;
    else if (length != 0 && (direction & kFlagDataOut))
        command.direction = DataDirection::Out;
    const int ok = SendScsi(CurrentDevice(), command);
    if (!ok && context_.DetailLogLevel >= 1)
        LogCommandFailure(command);
    return ok;
}

void CDrive::LogCommandFailure(const ScsiCommand& command)
{
    std::string cdb;
    for (const uint8_t byte : command.cdb)
        cdb += StrPrintf(cdb.empty() ? "%02X" : " %02X", byte);
    std::string line = "   Command " + cdb + " failed: " + DescribeCommandFailure(command);
    // Leaves room for the line end: 253 characters plus "\r\n" make 255, so LogText does not cut
    // the line break off.
    if (line.size() > kDriveLogMaxChars - 2)
        line.resize(kDriveLogMaxChars - 2);
    LogText(line + "\r\n");
}

// The velmira:: prefix is needed because the member of the same name hides the free function. This
// call bypasses SendCommand, so a failure here does not reach LogCommandFailure.
int CDrive::ReadStatusBytes(uint8_t* buffer, uint32_t n) { return velmira::ReadStatusBytes(CurrentDevice(), buffer, n) ? 1 : 0; }

int CDrive::EraseBlock(uint32_t sectorAddress)
{
    const int ok = SendCommand(EraseBlockCdb(sectorAddress), nullptr, 0, 0);
    // The command's own result counts only while FlashRegisterCheck is 1; otherwise the caller
    // gets 1 even when the command failed.
    return FlashRegisterCheck == 1 ? ok : 1;
}

int CDrive::ReadFlashIdTable(std::span<uint8_t, 512> buffer)
{
    // If the command fails before data arrives, the caller finds 0xFF bytes here and not those of
    // an earlier read.
    std::memset(buffer.data(), 0xFF, buffer.size());
    return SendCommand(ReadFlashIdTableCdb(), buffer.data(), kVendorTableLength, kFlagDataIn);
}

int CDrive::ReadFlashExtInfo(std::span<uint8_t, 512> buffer)
{
    return SendCommand(ReadFlashExtInfoCdb(), buffer.data(), kVendorTableLength, kFlagDataIn);
}

int CDrive::SetFlashOption(uint32_t flag) { return SendCommand(SetFlashOptionCdb(flag), nullptr, 0, 0); }

int CDrive::ScanBlocks(uint16_t firstBlock, uint32_t count, std::span<uint8_t, 512> buffer)
{
    const uint8_t mode = ScanModeFromOption(context_.Options.U32(FeatureOptions::kId15));
    return SendCommand(ScanBlocksCdb(firstBlock, count, mode), buffer.data(), kVendorTableLength, kFlagDataIn);
}

int CDrive::WriteSectors(uint32_t sectorAddress, uint8_t count, std::span<const uint8_t> data, bool withSpare)
{
    // The length includes the spare blocks even when withSpare is false: 4 sectors take 2048 + 512
    // = 2560 bytes.
    const uint32_t length = SectorTransferLength(count);
    if (data.size() < length)
        return 0;
    // The cast is needed because a command holds one non-const pointer for both directions; here
    // the buffer is the source.
    const int ok = SendCommand(WriteSectorsCdb(sectorAddress, count, withSpare), const_cast<uint8_t*>(data.data()),
                               length, kFlagDataOut);
    // As in EraseBlock, a failed command counts only while FlashRegisterCheck is 1, but a span
    // that is too short gives 0 in either case.
    return FlashRegisterCheck == 1 ? ok : 1;
}

int CDrive::ReadSectors(uint32_t sectorAddress, uint8_t count, std::span<uint8_t> buffer, bool withSpare)
{
    const uint32_t length = SectorTransferLength(count);
    if (buffer.size() < length)
        return 0;
    return SendCommand(ReadSectorsCdb(sectorAddress, count, withSpare), buffer.data(), length, kFlagDataIn);
}

int CDrive::ReadRam(uint32_t address, std::span<uint8_t, 512> buffer)
{
    return SendCommand(ReadRamCdb(address), buffer.data(), kVendorTableLength, kFlagDataIn);
}

int CDrive::WriteRam(uint32_t address, std::span<const uint8_t, 512> data)
{
    return SendCommand(WriteRamCdb(address), const_cast<uint8_t*>(data.data()), kVendorTableLength, kFlagDataOut);
}

int CDrive::ReadInfoPage(std::span<uint8_t, 2048> buffer)
{
    return SendCommand(ReadInfoPageCdb(), buffer.data(), kInfoPageLength, kFlagDataIn);
}

int CDrive::WriteInfoPage(std::span<const uint8_t, 2048> data)
{
    auto* bytes = const_cast<uint8_t*>(data.data());
    if (FirmwareVersion < 0x90)
        SendCommand(WriteInfoPageCdb(), bytes, kInfoPageLength, kFlagDataOut);
    return SendCommand(WriteInfoPageCdb(), bytes, kInfoPageLength, kFlagDataOut);
}

int CDrive::ResetController() { return velmira::ResetController(CurrentDevice()) ? 1 : 0; }

int CDrive::SetFlashInterface(uint8_t mode) { return SendCommand(SetFlashInterfaceCdb(mode), nullptr, 0, 0); }

int CDrive::SetBaudRate(uint32_t baud)
{
    // A failure of this command shows only in the detail log.
    SendCommand(SetBaudRateCdb(baud), nullptr, 0, 0);
    return 1;
}

int CDrive::SendParameterPacket(uint8_t kind, std::span<const uint8_t> bytes)
{
    std::array<uint8_t, 512> packet{};
    // The 6 bytes set aside are the five header bytes and the check byte.
    if (bytes.size() > packet.size() - 6)
        return 0;
    const std::size_t length = bytes.size();
    packet[0] = 'S';
    packet[1] = 'C';
    packet[2] = 0xA0;
    packet[3] = kind;
    packet[4] = static_cast<uint8_t>(length);
    std::memcpy(&packet[5], bytes.data(), length);
    // The check covers header and payload, so XOR over everything up to and including it gives 0.
    // For kind 1 and the single byte 0x10: 53 ^ 43 ^ A0 ^ 01 ^ 01 ^ 10 = A0 (hex), stored at
    // packet[6].
    uint8_t check = 0;
    for (std::size_t i = 0; i < length + 5; ++i)
        check ^= packet[i];
    packet[length + 5] = check;
    return SendCommand(SendParameterPacketCdb(), packet.data(), static_cast<uint32_t>(packet.size()), kFlagDataOut);
}

} // namespace velmira
