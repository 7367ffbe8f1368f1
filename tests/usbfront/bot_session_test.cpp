/*
 * Drives a BotSession without USB hardware: a fake host queues command wrappers and data, ServeOne
 * takes one command from that queue, and the tests check what came back. A command goes from
 * Command() through Receive() into the session, on to the target callback if the session accepts
 * it, and its answer returns through Send() or a stall. Transfers must be queued before ServeOne
 * runs, because an empty queue reads as a lost pipe. The last test puts a simulated disk in the
 * target's place.
 */
#include "usbfront/bot_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/sim_disk.h"

namespace velmira::usbfront {
namespace {

using Bytes = std::vector<uint8_t>;

// The host side of the two bulk pipes: transfers queued for the device to receive, and
// what the device sent or stalled, in order.
class FakeHost final : public BulkPipes {
public:
    // One element is one transfer, so data queued as two elements takes the session at least two
    // reads.
    std::deque<Bytes> toDevice;
    std::vector<std::string> events;  // "data <n>", "csw", "stall in", "stall out"
    // Data and status wrappers share this list in sending order: after a command that returned
    // data, back() is the status and the element before it is the data.
    std::vector<Bytes> sent;

    // Hands out at most one queued transfer per call. If the buffer is smaller than the transfer,
    // the rest stays at the front for the next call.
    long Receive(uint8_t* buffer, std::size_t length) override
    {
        if (toDevice.empty())
            return -1;  // the host went away
        Bytes& next = toDevice.front();
        const std::size_t n = std::min(length, next.size());
        std::copy_n(next.begin(), n, buffer);
        next.erase(next.begin(), next.begin() + static_cast<long>(n));
        // A used-up transfer has to go, or the next call would return 0 bytes instead of the
        // following transfer.
        if (next.empty())
            toDevice.pop_front();
        return static_cast<long>(n);
    }
    bool Send(const uint8_t* data, std::size_t length) override
    {
        sent.emplace_back(data, data + length);
        // The length is tested first, so Get32 reads only from a block of full status size, and
        // shorter data is logged as data.
        events.push_back(length == kCswSize && Get32(data) == kCswSignature ? "csw" : "data " + std::to_string(length));
        return true;
    }
    void StallIn() override { events.push_back("stall in"); }
    void StallOut() override { events.push_back("stall out"); }

    // Queues the wrapper alone; data for an OUT command must be pushed to toDevice afterwards. The
    // block is copied without a bounds check, so it must fit cbw.cdb.
    void Command(const Bytes& cdb, uint32_t length, bool in, uint8_t lun = 0, uint32_t tag = 7)
    {
        CommandBlockWrapper cbw;
        cbw.tag = tag;
        cbw.dataLength = length;
        cbw.dataIn = in;
        cbw.lun = lun;
        cbw.cdbLength = static_cast<uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), cbw.cdb.begin());
        const auto bytes = BuildCbw(cbw);
        toDevice.emplace_back(bytes.begin(), bytes.end());
    }
    // The last status wrapper: (tag, residue, status).
    std::tuple<uint32_t, uint32_t, int> Status() const
    {
        // Needs at least one Send before it, and the last one must be a status wrapper: the tag is
        // at byte 4, the residue at 8, the status at 12.
        const Bytes& csw = sent.back();
        return {Get32(&csw[4]), Get32(&csw[8]), csw[12]};
    }
};

// Plays the controller: counts calls, keeps OUT data, and fills IN data with 0, 1, 2 and so on,
// starting again after 255.
struct Target {
    int calls = 0;
    bool answer = true;
    ScsiCommand last;
    Bytes lastData;
    bool operator()(ScsiCommand& command)
    {
        ++calls;
        if (command.direction == DataDirection::Out)
            lastData.assign(command.data, command.data + command.length);
        if (command.direction == DataDirection::In)
            for (uint32_t i = 0; i < command.length; ++i)
                command.data[i] = static_cast<uint8_t>(i);
        // Copied before the failure fields are set, so last shows the command as it was received,
        // without the status or sense of a failure.
        last = command;
        if (!answer) {
            // SCSI status 2 is CHECK CONDITION, and sense key 4 is a hardware error.
            command.scsiStatus = 2;
            command.sense[2] = 0x04;
        }
        return answer;
    }
};

// The callback captures this, so a copied or moved Session would still call the old object's
// target. The session comes last because it is built on host.
struct Session {
    FakeHost host;
    Target target;
    BotSession session{host, [this](ScsiCommand& c) { return target(c); }};
};

TEST(BotSession, EachCaseEndsWithTheRightPipeActionsAndStatus)
{
    struct Case {
        const char* what;
        Bytes cdb;
        uint32_t length;
        bool in;
        uint8_t lun;
        bool targetAnswers;
        std::vector<std::string> events;
        // Bytes the host asked for minus bytes moved: 36 - 36 = 0 when all data went out, 512 when
        // a read failed before sending any.
        uint32_t residue;
        // 0 is passed, 1 failed, 2 phase error.
        int status;
        // 0 marks the rows that the session must refuse by itself, before the target sees them.
        int targetCalls;
    } cases[] = {
        {"data in, good", {0x12, 0, 0, 0, 36, 0}, 36, true, 0, true, {"data 36", "csw"}, 0, 0, 1},
        {"data in, failed: stall, all residue", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, true, 0, false,
         {"stall in", "csw"}, 512, 1, 1},
        {"no data, failed", {0x00, 0, 0, 0, 0, 0}, 0, false, 0, false, {"csw"}, 0, 1, 1},
        {"no data, good, direction bit ignored", {0x00, 0, 0, 0, 0, 0}, 0, true, 0, true, {"csw"}, 0, 0, 1},
        {"unknown LUN: not forwarded", {0x12, 0, 0, 0, 36, 0}, 36, true, 1, true, {"stall in", "csw"}, 36, 1, 0},
        {"unknown LUN, data out: refused with a stall", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, false, 2, true,
         {"stall out", "csw"}, 512, 1, 0},
        {"no command block: phase error", {}, 8, true, 0, true, {"stall in", "csw"}, 8, 2, 0},
        {"16-byte block with bytes past 12: failed", Bytes(16, 0x01), 0, false, 0, true, {"csw"}, 0, 1, 0},
        {"data phase over the limit: phase error", {0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, BotSession::kMaxTransfer + 1,
         true, 0, true, {"stall in", "csw"}, BotSession::kMaxTransfer + 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session per row keeps the events, the call count and any remembered sense of one
        // row out of the next.
        Session s;
        s.target.answer = c.targetAnswers;
        s.host.Command(c.cdb, c.length, c.in, c.lun);
        EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
        EXPECT_EQ(s.host.events, c.events);
        EXPECT_EQ(s.host.Status(), std::make_tuple(7u, c.residue, c.status));
        EXPECT_EQ(s.target.calls, c.targetCalls);
    }
}

TEST(BotSession, LongBlocksReachTheControllerAsTwelveBytesAndDirectionsFollowTheHost)
{
    Session s;
    // Bytes 12 to 15 stay zero, which is what lets this block through; the table's 16-byte block
    // of 0x01 is refused.
    Bytes cdb(16, 0);
    cdb[0] = 0xFF;
    cdb[1] = 0x02;
    cdb[11] = 0x5A;
    s.host.Command(cdb, 16, true);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.target.last.cdb[0], 0xFF);
    EXPECT_EQ(s.target.last.cdb[11], 0x5A);
    EXPECT_EQ(s.target.last.direction, DataDirection::In);
    EXPECT_EQ(s.target.last.length, 16u);
}

TEST(BotSession, DataOutArrivesInSeveralTransfersAndIsHandedOverWhole)
{
    Session s;
    s.host.Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 3, 0}, 1536, false);
    Bytes data(1536);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // 1024 + 512 = 1536 bytes, the length the wrapper announced.
    s.host.toDevice.emplace_back(data.begin(), data.begin() + 1024);
    s.host.toDevice.emplace_back(data.begin() + 1024, data.end());
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.target.lastData, data);
    EXPECT_EQ(s.target.last.direction, DataDirection::Out);
    EXPECT_EQ(s.host.Status(), std::make_tuple(7u, 0u, 0));
}

TEST(BotSession, ShortDataOutIsAPhaseErrorAndNeverRunsTheCommand)
{
    Session s;
    s.host.Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 1024, false);
    s.host.toDevice.push_back(Bytes(100, 0xAA));  // a short packet ends the host's data
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.target.calls, 0);
    // Residue 1024 - 100 = 924.
    EXPECT_EQ(s.host.Status(), std::make_tuple(7u, 924u, 2));
}

TEST(BotSession, InvalidWrapperStallsBothPipesUntilReset)
{
    Session s;
    // A command wrapper is 31 bytes long, so 30 bytes cannot be one.
    s.host.toDevice.push_back(Bytes(30, 0x55));
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Silent);
    EXPECT_EQ(s.host.events, (std::vector<std::string>{"stall in", "stall out"}));
    s.host.Command({0x00, 0, 0, 0, 0, 0}, 0, false, 0, 9);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Silent);  // reads nothing meanwhile
    EXPECT_EQ(s.host.toDevice.size(), 1u);
    s.session.Reset();
    // The wrapper with tag 9 waited in the queue through the halt and is served now, not lost.
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.host.Status(), std::make_tuple(9u, 0u, 0));
}

TEST(BotSession, AHungCommandIsReceivedAndNeverAnsweredUntilReset)
{
    Session s;
    s.session.LeaveNextUnanswered();
    s.host.Command({0xFF, 0x02}, 16, true, 0, 11);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Silent);
    EXPECT_TRUE(s.host.events.empty());
    EXPECT_EQ(s.target.calls, 0);
    // The tag is recorded even though no status is sent for it.
    EXPECT_EQ(s.session.LastTag(), 11u);
    s.session.Reset();
    s.host.Command({0x00, 0, 0, 0, 0, 0}, 0, false, 0, 12);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.host.Status(), std::make_tuple(12u, 0u, 0));
}

TEST(BotSession, AHangOnOneOpcodeLetsOtherCommandsThrough)
{
    Session s;
    s.session.LeaveNextUnanswered(0xFF);
    // Opcode 0x00 does not match, so it is served and the hang stays armed for the 0xFF that
    // follows.
    s.host.Command({0x00, 0, 0, 0, 0, 0}, 0, false, 0, 1);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    s.host.Command({0xFF, 0x02}, 16, true, 0, 2);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Silent);
    EXPECT_EQ(s.target.calls, 1);
}

TEST(BotSession, PipeGoingDownMidCommandIsReported)
{
    Session s;
    s.host.Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, false);  // its data never comes
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::PipeDown);
    EXPECT_EQ(s.target.calls, 0);
    // The first call consumed the wrapper and failed on its data; this one finds no wrapper at
    // all.
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::PipeDown);
}

TEST(BotSession, RequestSenseAfterALocalFailureTellsItsSenseThenForwardsAgain)
{
    Session s;
    s.host.Command({0x12, 0, 0, 0, 36, 0}, 36, true, 5);  // LUN 5 does not exist
    s.session.ServeOne();
    s.host.Command({0x03, 0, 0, 0, 18, 0}, 18, true);
    EXPECT_EQ(s.session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(s.target.calls, 0);
    // Refers into host.sent, so it must not be read after the next ServeOne: a further Send may
    // move the vector's elements.
    const Bytes& sense = s.host.sent[s.host.sent.size() - 2];
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);   // illegal request
    EXPECT_EQ(sense[12], 0x25);  // logical unit not supported
    s.host.Command({0x03, 0, 0, 0, 18, 0}, 18, true);
    s.session.ServeOne();
    EXPECT_EQ(s.target.calls, 1);  // nothing local left: the controller answers
}

// The whole path onto a simulated controller: the host reads what it wrote, and a
// vendor command's data comes back through the same wrappers.
TEST(BotSession, ServesASimulatedDisk)
{
    FakeHost host;
    auto disk = std::make_shared<sim::SimDisk>(sim::DefaultModel());
    // The callback holds disk by reference, so disk must outlive the session.
    BotSession session(host, [&](ScsiCommand& c) { return disk->Execute(c); });

    Bytes sector(512);
    for (std::size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<uint8_t>(i ^ 0x5A);
    host.Command({0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0}, 512, false);
    host.toDevice.push_back(sector);
    ASSERT_EQ(session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(std::get<2>(host.Status()), 0);
    // Reads back block 9, the one written above.
    host.Command({0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, 512, true);
    ASSERT_EQ(session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(host.sent[host.sent.size() - 2], sector);

    host.Command({0xFF, 0x02}, 16, true);
    ASSERT_EQ(session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(host.sent[host.sent.size() - 2][0], disk->FirmwareByte());

    // A command the controller refuses: failed status, and its sense on REQUEST SENSE.
    host.Command({0x1A, 0, 0x3F, 0, 192, 0}, 192, true);  // MODE SENSE(6)
    // A refused command still counts as Served, because the exchange was completed; the refusal
    // shows only in the status.
    ASSERT_EQ(session.ServeOne(), BotSession::Outcome::Served);
    EXPECT_EQ(std::get<2>(host.Status()), 1);
    host.Command({0x03, 0, 0, 0, 18, 0}, 18, true);
    ASSERT_EQ(session.ServeOne(), BotSession::Outcome::Served);
    const Bytes& sense = host.sent[host.sent.size() - 2];
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[12], 0x20);  // invalid command operation code
}

} // namespace
} // namespace velmira::usbfront
