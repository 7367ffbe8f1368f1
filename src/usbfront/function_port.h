#pragma once
// One mass-storage device on FunctionFS: ep0 (descriptors, events, the class
// requests) and the two bulk endpoints, served by a BotSession on its own thread.
// A Bulk-Only Mass Storage Reset, a new connection and a disconnect all reset the
// session; the thread blocked on an endpoint is woken by a signal so that a transfer
// the host gave up is dropped, never delivered to the next command.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "usbfront/bot_session.h"

namespace velmira::usbfront {

class FunctionPort {
public:
    using Note = std::function<void(const std::string&)>;

    // Opens ep0 under `mountDir`, writes the descriptors and strings, opens ep1/ep2.
    static std::unique_ptr<FunctionPort> Open(const std::string& mountDir, const std::string& interfaceName,
                                              CommandTarget target, Note note, std::string* error);
    ~FunctionPort();
    FunctionPort(const FunctionPort&) = delete;
    FunctionPort& operator=(const FunctionPort&) = delete;

    void Start();
    // The next command (with that first byte, or any with -1) is received and left
    // unanswered (until a reset).
    void LeaveNextUnanswered(int opcode);
    // Notes every command block received, with the system's uptime.
    void Trace(bool on) { trace_ = on; }
    // True while a command is being run or answered; WaitIdle waits (at most `ms`)
    // until none is, so an unbind that a command caused follows its status.
    bool WaitIdle(int ms);

private:
    class Pipes;
    FunctionPort() = default;
    void ControlLoop();
    void DataLoop();
    void HandleSetup(const uint8_t* setup);
    void ResetTransport();

    int ep0_ = -1, in_ = -1, out_ = -1, stop_ = -1;
    Note note_;
    CommandTarget target_;
    std::unique_ptr<Pipes> pipes_;
    std::unique_ptr<BotSession> session_;
    std::thread control_, data_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> trace_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t resets_ = 0;  // bumped on every transport reset and connection change
    bool busy_ = false;
    bool dataEnded_ = false;
};

} // namespace velmira::usbfront
