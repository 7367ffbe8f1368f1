#pragma once
// A transport for tests: records every command and answers from a script.

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "device/scsi_transport.h"

namespace velmira::test {

struct SentCommand {
    DeviceHandle device;
    Cdb cdb;
    DataDirection direction;
    uint32_t length;
    std::vector<uint8_t> dataOut;
};

class ScriptedTransport : public ScsiTransport {
public:
    // Answers a command: fill `in` (already sized to the data length) and say whether it is good.
    using Responder = std::function<bool(const SentCommand&, std::vector<uint8_t>& in)>;

    explicit ScriptedTransport(Responder responder = {}) : responder_(std::move(responder)) {}

    bool Execute(DeviceHandle device, ScsiCommand& command) override
    {
        SentCommand sent{device, command.cdb, command.direction, command.length, {}};
        if (command.direction == DataDirection::Out)
            sent.dataOut.assign(command.data, command.data + command.length);
        std::vector<uint8_t> in(command.direction == DataDirection::In ? command.length : 0, 0);
        bool ok = responder_ ? responder_(sent, in) : true;
        if (ok && !in.empty())
            std::memcpy(command.data, in.data(), in.size());
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(sent));
        return ok;
    }
    const char* Name() const override { return "scripted"; }

    std::vector<SentCommand> Sent()
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    Responder responder_;
    std::mutex mutex_;
    std::vector<SentCommand> sent_;
};

// Installs a transport for the life of a test and puts the old one back.
class TransportScope {
public:
    explicit TransportScope(std::shared_ptr<ScsiTransport> t) : previous_(SetTransport(std::move(t))) {}
    ~TransportScope() { SetTransport(previous_); }

private:
    std::shared_ptr<ScsiTransport> previous_;
};

} // namespace velmira::test
