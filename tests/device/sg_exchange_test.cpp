#include "device/linux/sg_exchange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace velmira {
namespace {

// An sg node whose requests come back at once, or only once released: Collect then
// fills the data-in buffer the request was submitted with, as the kernel does on read().
class FakeNode final : public SgNode {
public:
    bool answers = true;
    int submitError = 0;
    uint64_t identity = 1;
    std::map<int, sg_io_hdr_t> submitted;  // by pack id
    std::map<int, bool> released;

    int Submit(sg_io_hdr_t& header) override
    {
        if (submitError != 0)
            return submitError;
        submitted[header.pack_id] = header;
        released[header.pack_id] = answers;
        return 0;
    }
    int Collect(sg_io_hdr_t& header) override
    {
        auto it = submitted.find(header.pack_id);
        if (it == submitted.end() || !released[header.pack_id])
            return EAGAIN;
        sg_io_hdr_t& h = it->second;
        if (h.dxfer_direction == SG_DXFER_FROM_DEV)
            std::memset(h.dxferp, 0x5A, h.dxfer_len);
        h.status = 0;
        h.info = SG_INFO_OK;
        header = h;
        submitted.erase(it);
        return 0;
    }
    void Wait(int) override {}
    uint64_t Identity() const override { return identity; }
};

ScsiCommand ReadStatus(uint8_t* buffer, uint32_t timeoutMs = kScsiTimeoutMs)
{
    ScsiCommand command;
    command.cdb = {0xFF, 0x02};
    command.direction = DataDirection::In;
    command.data = buffer;
    command.length = 16;
    command.timeoutMs = timeoutMs;
    return command;
}

TEST(SgExchange, AnAnswerComesBackIntoTheCallersBuffer)
{
    FakeNode node;
    SgExchange exchange;
    uint8_t buffer[16] = {};
    ScsiCommand command = ReadStatus(buffer);
    EXPECT_TRUE(exchange.Run(node, command));
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[15], 0x5A);
    EXPECT_EQ(exchange.AbandonedCount(), 0u);
}

TEST(SgExchange, AHungCommandEndsAtItsTimeOutAndNeverTouchesTheCallerAfterwards)
{
    FakeNode node;
    node.answers = false;
    SgExchange exchange;
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    ScsiCommand hung = ReadStatus(buffer, 50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(exchange.Run(node, hung));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(50));
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.systemError, ETIMEDOUT);
    EXPECT_FALSE(hung.backendNote.empty());
    EXPECT_EQ(exchange.AbandonedCount(), 1u);

    // The kernel hands the hung request back later: it is collected with the next
    // command, into the exchange's own buffer, and the caller's stays as it was.
    const int hungId = node.submitted.begin()->first;
    node.released[hungId] = true;
    node.answers = true;
    uint8_t next[16] = {};
    ScsiCommand command = ReadStatus(next);
    EXPECT_TRUE(exchange.Run(node, command));
    EXPECT_EQ(next[0], 0x5A);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(exchange.AbandonedCount(), 0u);
    EXPECT_TRUE(node.submitted.empty());
}

TEST(SgExchange, RequestsOfAnotherFileAreLeftAloneAndFailuresPassThrough)
{
    FakeNode node;
    node.answers = false;
    SgExchange exchange;
    uint8_t buffer[16] = {};
    ScsiCommand hung = ReadStatus(buffer, 10);
    EXPECT_FALSE(exchange.Run(node, hung));
    node.released.begin()->second = true;
    node.identity = 2;  // the handle now names another open file
    node.submitError = ENODEV;
    ScsiCommand command = ReadStatus(buffer);
    EXPECT_FALSE(exchange.Run(node, command));
    EXPECT_EQ(command.systemError, ENODEV);
    EXPECT_FALSE(command.timedOut);
    EXPECT_EQ(exchange.AbandonedCount(), 1u);
}

} // namespace
} // namespace velmira
