#pragma once
// A scripted controller for drive tests: answers the status read with a firmware
// byte, the flash ID table and the extended information from arrays, and records
// everything else through the scripted transport.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "device/scsi_transport.h"
#include "drive/controller_data.h"
#include "drive/drive_context.h"
#include "platform/clock.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"

namespace velmira::test {

struct FakeController {
    uint8_t firmware = 0xA6;
    std::array<uint8_t, 512> idTable{};
    std::array<uint8_t, 512> extInfo{};
    int idTableFailures = 0;  // the next N ID table reads fail
    bool failAll = false;      // every other command fails
    bool gone = false;         // the disk left the bus: every command fails
    uint32_t capacity = 0;     // READ CAPACITY answers this many sectors (0 = the command fails)
    // Asked first for every other command: an answer, or nullopt for the default.
    std::function<std::optional<bool>(const SentCommand&, std::vector<uint8_t>&)> answer;

    FakeController() { idTable.fill(0xFF); }

    // Puts a chip's five ID bytes into entry ce.
    void SetChip(int ce, std::initializer_list<uint8_t> id)
    {
        uint8_t* e = &idTable[static_cast<std::size_t>(ce) * 6];
        e[0] = 0;
        std::size_t i = 1;
        for (uint8_t b : id)
            e[i++] = b;
    }
    void SetSignature(uint8_t first, uint8_t second)
    {
        idTable[48] = first;
        idTable[49] = second;
    }
};

inline bool IsStatusRead(const SentCommand& c) { return c.cdb[0] == 0xFF && c.cdb[1] == 0x02; }

inline std::shared_ptr<ScriptedTransport> MakeControllerTransport(std::shared_ptr<FakeController> ctl)
{
    return std::make_shared<ScriptedTransport>([ctl](const SentCommand& c, std::vector<uint8_t>& in) {
        if (ctl->gone)
            return false;
        if (IsStatusRead(c)) {
            if (!in.empty())
                in[0] = ctl->firmware;
            return true;
        }
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x68) {
            if (ctl->idTableFailures > 0) {
                --ctl->idTableFailures;
                return false;
            }
            std::memcpy(in.data(), ctl->idTable.data(), std::min<std::size_t>(in.size(), 512));
            return true;
        }
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x7A) {
            std::memcpy(in.data(), ctl->extInfo.data(), std::min<std::size_t>(in.size(), 512));
            return true;
        }
        if (ctl->answer)
            if (const std::optional<bool> ok = ctl->answer(c, in))
                return *ok;
        if (c.cdb[0] == 0x25) {
            if (ctl->capacity == 0 || in.size() < 8)
                return false;
            const uint32_t last = ctl->capacity - 1;
            for (int i = 0; i < 4; ++i)
                in[static_cast<std::size_t>(i)] = static_cast<uint8_t>(last >> (24 - 8 * i));
            return true;
        }
        return !ctl->failAll;
    });
}

// Commands sent after construction, without the status reads.
inline std::vector<SentCommand> CommandsAfterStatus(ScriptedTransport& t)
{
    std::vector<SentCommand> out;
    for (auto& c : t.Sent())
        if (!IsStatusRead(c))
            out.push_back(c);
    return out;
}

// Waits of the drive run on a fast clock for the life of a test. Two hundred times real
// time: a disk's return after a controller reset comes from the simulated bus's timer
// thread, and the drive waits 10 station seconds for it, which leaves that thread 50 ms
// of real time on a loaded machine (at a thousand, 10 ms were now and then not enough).
class FastClockScope {
public:
    FastClockScope() { SetStationClock(std::make_shared<ScaledClock>(200.0)); }
    ~FastClockScope() { SetStationClock(std::make_shared<RealClock>()); }
};

// A temporary folder with every maker file in its right size; each file is filled
// with a byte that tells it apart (1 + its index).
class ControllerFolder {
public:
    ControllerFolder()
    {
        uint8_t fill = 1;
        for (const MakerFileInfo& f : MakerFiles())
            Write(f.fileName, std::vector<uint8_t>(f.size, fill++));
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        dir_.Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void Remove(const std::string& name) { std::filesystem::remove(dir_ / name); }
    const std::filesystem::path& Path() const { return dir_.path(); }

private:
    TempDir dir_;
};

inline uint8_t ControllerFill(MakerFile f) { return static_cast<uint8_t>(1 + static_cast<int>(f)); }

// A test on the scripted controller installed as the transport, with every maker file
// in place and the fast clock.
class ScriptedControllerTest : public ::testing::Test {
protected:
    ScriptedControllerTest()
        : controller_(std::make_shared<FakeController>()), transport_(MakeControllerTransport(controller_)),
          scope_(transport_)
    {
        context_.Controller = ControllerData::Load(routines_.Path());
    }

    ControllerFolder routines_;
    std::shared_ptr<FakeController> controller_;
    std::shared_ptr<ScriptedTransport> transport_;
    TransportScope scope_;
    FastClockScope clock_;
    DriveContext context_;
};

} // namespace velmira::test
