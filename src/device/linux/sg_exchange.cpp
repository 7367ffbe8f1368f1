/*
 * Runs one SCSI command as a submit followed by polling, so that the caller can leave at a
 * deadline while the kernel still works on it. Run first clears old requests of the node, then
 * builds a request with its own buffers, submits it and polls until an answer, an error or the
 * deadline. On a time-out the request moves into the abandoned list, where later runs collect it
 * or let it expire. The mutex guards that list and the pack id counter, and is not held while
 * waiting.
 */
#include "device/linux/sg_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/linux/sg_io_request.h"

namespace velmira {

// The header points into this object's own command, sense and data buffers, so it must keep its
// address while the kernel has it. It is therefore held by unique_ptr: moving the pointer into the
// abandoned list leaves the buffers where they are.
struct SgExchange::Request {
    SgIoRequest io;
    std::vector<uint8_t> data;  // the data phase, owned here: the kernel copies into it on read()
    uint64_t identity = 0;
    std::chrono::steady_clock::time_point at;
};

// Defined here because destroying the list needs the complete Request, which the header only
// declares.
SgExchange::SgExchange() = default;
SgExchange::~SgExchange() = default;

std::size_t SgExchange::AbandonedCount()
{
    std::lock_guard lock(mutex_);
    return abandoned_.size();
}

void SgExchange::CollectAbandoned(SgNode& node)
{
    const auto now = std::chrono::steady_clock::now();
    const uint64_t identity = node.Identity();
    std::lock_guard lock(mutex_);
    std::erase_if(abandoned_, [&](const std::unique_ptr<Request>& r) {
        if (now - r->at > kAbandonedLife)
            return true;
        // Another node's request cannot be read through this one; it waits for its own node or its
        // expiry.
        if (r->identity != identity)
            return false;
        // Just EAGAIN keeps it: an answer or any other error means there is nothing more to wait
        // for.
        return node.Collect(r->io.header) != EAGAIN;
    });
}

bool SgExchange::Run(SgNode& node, ScsiCommand& command)
{
    CollectAbandoned(node);
    auto request = std::make_unique<Request>();
    BuildSgIoRequest(command, request->io);
    sg_io_hdr_t& h = request->io.header;
    // The data phase goes through the request's own buffer, so a command given up on
    // never writes into the caller's.
    if (h.dxferp != nullptr && h.dxferp == command.data) {
        // Copied for both directions, as an outgoing command needs the caller's bytes. A one-byte
        // read already points at the request's shortRead, so `data` stays empty.
        request->data.assign(command.data, command.data + command.length);
        h.dxferp = request->data.data();
    }
    request->identity = node.Identity();
    {
        std::lock_guard lock(mutex_);
        h.pack_id = nextPackId_++;
        if (nextPackId_ <= 0)
            nextPackId_ = 1;
    }
    if (const int error = node.Submit(h); error != 0)
        return CompleteSgIoRequest(request->io, command, -1, error);

    // A time-out of 5000 ms gives up after about 5100 ms.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(command.timeoutMs + kGraceMs);
    for (;;) {
        const int error = node.Collect(h);
        if (error == 0)
            break;
        if (error != EAGAIN)
            return CompleteSgIoRequest(request->io, command, -1, error);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after Collect, so an answer that arrived during the last wait is still taken.
        if (left.count() <= 0) {
            command.timedOut = true;
            command.systemError = ETIMEDOUT;
            command.backendNote = "no answer within the time-out; the kernel resets the disk";
            request->at = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex_);
            abandoned_.push_back(std::move(request));
            return false;
        }
        // Wait may wake for another request of the node, so Collect decides. With 5100 ms left it
        // waits at most 50, with 20 left at most 20.
        node.Wait(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    const bool ok = CompleteSgIoRequest(request->io, command, 0, 0);
    // Copied back on success alone, so a failed read leaves the caller's buffer as it was;
    // CompleteSgIoRequest delivers a one-byte read.
    if (ok && command.direction == DataDirection::In && !request->data.empty())
        std::memcpy(command.data, request->data.data(), request->data.size());
    return ok;
}

} // namespace velmira
