#pragma once
// The device side of the USB Bulk-Only Transport for one mass-storage interface: each
// command arrives as a Command Block Wrapper, its data phase follows in the direction
// and length the host asked for, the command block goes to the target (a simulated
// controller), and a Command Status Wrapper ends it. Data the device does not deliver
// ends with a stall of the bulk-in pipe; a wrapper that is not valid stalls both pipes
// and the device stays silent until the host's Bulk-Only Mass Storage Reset.
//
// The session owns no I/O: it works through BulkPipes, so it runs the same on
// FunctionFS endpoints and on a test's fake. One thread serves a session; Reset() may
// come from another only while that thread is not inside ServeOne().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device/scsi_command.h"
#include "usbfront/bot_wrappers.h"

namespace velmira::usbfront {

class BulkPipes {
public:
    virtual ~BulkPipes() = default;
    // Receives up to `length` bytes of one transfer from the host: the count, or -1
    // when the pipe is down (disconnected, reset, shut down).
    virtual long Receive(uint8_t* buffer, std::size_t length) = 0;
    // Sends `length` bytes to the host as one transfer; false when the pipe is down.
    virtual bool Send(const uint8_t* data, std::size_t length) = 0;
    virtual void StallIn() = 0;
    virtual void StallOut() = 0;
};

// Runs one command on the device behind the interface (the 12-byte block, the data
// phase the host asked for); true on good status, sense in the command otherwise.
using CommandTarget = std::function<bool(ScsiCommand&)>;

class BotSession {
public:
    static constexpr uint32_t kMaxTransfer = 1u << 20;  // longer data phases are phase errors
    static constexpr std::size_t kPacketSize = 512;     // bulk max packet at high speed

    BotSession(BulkPipes& pipes, CommandTarget target, uint8_t maxLun = 0);

    enum class Outcome : uint8_t {
        Served,    // one command answered with its status
        Silent,    // nothing more until Reset(): invalid wrapper, or a command left unanswered
        PipeDown,  // the pipes failed; the host is gone or resetting
    };
    Outcome ServeOne();

    // Bulk-Only Mass Storage Reset (or a new connection): ready for the next wrapper.
    void Reset();
    bool WaitingForReset() const { return waitingForReset_; }
    // The next command (with `opcode` as its first byte, or any with -1) is received
    // and then never answered: a disk that hangs. May be called from any thread.
    void LeaveNextUnanswered(int opcode = -1) { leaveUnanswered_ = opcode; }

    // The tag of the last valid wrapper received (0 before any).
    uint32_t LastTag() const { return lastTag_; }

private:
    struct Sense {
        uint8_t key, asc, ascq;
    };
    Outcome Finish(const CommandBlockWrapper& cbw, uint32_t residue, CswStatus status);
    Outcome RefuseDataPhase(const CommandBlockWrapper& cbw, CswStatus status);
    Outcome FailLocally(const CommandBlockWrapper& cbw, Sense sense);
    Outcome AnswerLocalSense(const CommandBlockWrapper& cbw);
    bool ReceiveData(uint8_t* data, uint32_t length, uint32_t& received);

    BulkPipes& pipes_;
    CommandTarget target_;
    uint8_t maxLun_;
    bool waitingForReset_ = false;
    static constexpr int kAnswerAll = -2;
    std::atomic<int> leaveUnanswered_{kAnswerAll};  // opcode, -1 any
    uint32_t lastTag_ = 0;
    std::optional<Sense> localSense_;  // of a command this layer failed itself
    std::vector<uint8_t> buffer_;
};

} // namespace velmira::usbfront
