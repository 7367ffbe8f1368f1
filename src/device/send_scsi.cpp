#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "device/scsi_transport.h"

namespace velmira {

namespace {
std::mutex g_transportMutex;
std::shared_ptr<ScsiTransport> g_transport;
} // namespace

std::shared_ptr<ScsiTransport> SetTransport(std::shared_ptr<ScsiTransport> transport)
{
    std::lock_guard lock(g_transportMutex);
    std::swap(g_transport, transport);
    return transport;
}

std::shared_ptr<ScsiTransport> CurrentTransport()
{
    std::lock_guard lock(g_transportMutex);
    return g_transport;
}

int SendScsi(DeviceHandle device, ScsiCommand& command)
{
    if (command.length == 0) {
        command.direction = DataDirection::None;
        command.data = nullptr;
    }
    if (command.length > kMaxDataPhase || device == kNoDevice)
        return 0;
    if (command.length != 0 && (command.data == nullptr || command.direction == DataDirection::None))
        return 0;
    auto transport = CurrentTransport();
    if (!transport)
        return 0;
    return transport->Execute(device, command) ? 1 : 0;
}

int SendScsi(DeviceHandle device, const uint8_t* cdb, void* data, uint32_t length, int flags)
{
    ScsiCommand command;
    std::memcpy(command.cdb.data(), cdb, command.cdb.size());
    command.data = static_cast<uint8_t*>(data);
    command.length = length;
    if (length == 0)
        flags = 0;
    if (flags & kFlagDataIn)
        command.direction = DataDirection::In;
    else if (flags & kFlagDataOut)
        command.direction = DataDirection::Out;
    return SendScsi(device, command);
}

} // namespace velmira
