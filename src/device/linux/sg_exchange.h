#pragma once
// One command on a disk's sg node with the transport's own deadline. The command is
// submitted (write) and collected (read) by its pack id instead of one SG_IO call, so
// the caller gets its answer, or a time-out, when the command's time-out has passed,
// even while the kernel is still resetting a disk that stopped answering (that reset
// holds SG_IO well past the time-out). A command given up on stays with the exchange,
// with its own buffers, until the kernel hands it back (collected with the next
// command on that node) or the node is closed.

#include <scsi/sg.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/scsi_command.h"

namespace velmira {

// The calls made on one open sg node (a fake in the tests).
class SgNode {
public:
    virtual ~SgNode() = default;
    // write() of the request: 0, or the errno.
    virtual int Submit(sg_io_hdr_t& header) = 0;
    // read() of the request with header.pack_id: 0 when it came back (header filled),
    // EAGAIN while it has not, or another errno.
    virtual int Collect(sg_io_hdr_t& header) = 0;
    // Waits up to `ms` for any request of the node to come back.
    virtual void Wait(int ms) = 0;
    // Tells one open file from another (device number and inode).
    virtual uint64_t Identity() const = 0;
};

class SgExchange {
public:
    // Extra time past the command's own time-out for the kernel's answer to arrive.
    static constexpr int kGraceMs = 100;
    // Commands given up on are dropped after this, wherever they are.
    static constexpr std::chrono::seconds kAbandonedLife{60};

    SgExchange();
    ~SgExchange();
    SgExchange(const SgExchange&) = delete;
    SgExchange& operator=(const SgExchange&) = delete;

    bool Run(SgNode& node, ScsiCommand& command);
    std::size_t AbandonedCount();

private:
    struct Request;
    void CollectAbandoned(SgNode& node);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Request>> abandoned_;
    int nextPackId_ = 1;
};

} // namespace velmira
