#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "device/scsi_transport.h"

namespace velmira {

namespace {
std::mutex g_transportMutex;
std::shared_ptr<ScsiTransport> g_transport;
// Advanced by every SetTransport, under the lock, after the swap.
std::atomic<uint64_t> g_transportGeneration{1};

// Each sending thread keeps its own reference to the transport and takes the lock only
// when the generation has moved on: sixteen job threads sending at once would otherwise
// queue on the lock and on the shared reference count for every command. A thread keeps
// the transport it last used alive until its next command or its end.
struct CachedTransport {
    uint64_t generation = 0;
    std::shared_ptr<ScsiTransport> transport;
};
thread_local CachedTransport t_transport;

ScsiTransport* ThisThreadsTransport()
{
    CachedTransport& cached = t_transport;
    if (cached.generation != g_transportGeneration.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_transportMutex);
        cached.transport = g_transport;
        cached.generation = g_transportGeneration.load(std::memory_order_relaxed);
    }
    return cached.transport.get();
}
} // namespace

std::shared_ptr<ScsiTransport> SetTransport(std::shared_ptr<ScsiTransport> transport)
{
    std::lock_guard lock(g_transportMutex);
    std::swap(g_transport, transport);
    g_transportGeneration.fetch_add(1, std::memory_order_release);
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
    ScsiTransport* transport = ThisThreadsTransport();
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
