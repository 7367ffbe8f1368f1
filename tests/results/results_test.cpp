#include "results/results.h"

#include <gtest/gtest.h>

#include "support/fake_disks.h"

namespace velmira {
namespace {

using test::FakeDiskTransport;
using test::TransportScope;

struct ResultsFixture : ::testing::Test {
    SlotBoard board;
    ErrorTexts texts;
    StationFlags flags;
    SlotResults results{board, texts, flags};
    SlotLog log;
    SlotJob job;
    void SetUp() override
    {
        job.SlotIndex = 2;
        job.Log = &log;
    }
};

TEST_F(ResultsFixture, EveryCodeShowsItsErrorText)
{
    struct Case {
        uint8_t code;
        int index;
    } cases[] = {{3, 1},  {4, 1},  {6, 1},   {5, 2},   {2, 3},   {15, 3}, {16, 3}, {17, 3}, {61, 3},
                 {24, 5}, {18, 6}, {255, 6}, {28, 7},  {29, 7},  {52, 8}, {199, 9}, {80, 10}, {90, 10},
                 {9, 4},  {27, 4}, {1, 4},   {100, 4}, {254, 4}, {7, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorTexts::IndexForCode(c.code), c.index) << int(c.code);
        results.SetJobResult(job, true, c.code);
        const SlotLines lines = board.Snapshot(2);
        if (c.index == 7)
            EXPECT_EQ(lines.statusText, std::string("Disk=0.00 MB, Err: ") + ErrorTexts::DefaultText(7));
        else
            EXPECT_EQ(lines.statusText, std::string("Err: ") + ErrorTexts::DefaultText(c.index)) << int(c.code);
        EXPECT_EQ(job.ResultCode, c.code);
        EXPECT_EQ(lines.summaryImage, kImageFailed);
        EXPECT_EQ(lines.statusBackground, colours::kFailRed);
        EXPECT_EQ(lines.statusTextColour, colours::kWhite);
        EXPECT_EQ(lines.summaryBackground, colours::kFailRed);
        EXPECT_FALSE(lines.barVisible);
    }
}

TEST_F(ResultsFixture, LanguageFileReplacesTexts)
{
    texts.Load([](const std::string& key, const std::string& fallback) {
        return key == "Err4" ? std::string("Zu viele schlechte Bloecke") : fallback;
    });
    results.SetJobResult(job, true, 9);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Zu viele schlechte Bloecke");
    results.SetJobResult(job, true, 27);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Zu viele schlechte Bloecke");
    results.SetJobResult(job, true, 3);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Bad or Wrong Flash");
}

TEST_F(ResultsFixture, VerdictIsSentToTheDiskAndCode28ShowsTheSizeReadNow)
{
    auto transport = std::make_shared<FakeDiskTransport>();
    TransportScope scope(transport);
    transport->Disk(7).capacity = 2048 * 1000 + 1024;
    job.Device = 7;
    results.SetJobResult(job, true, 28);
    EXPECT_EQ(board.Snapshot(2).statusText, "Disk=1000.50 MB, Err: Read/Write Fail");
    results.SetJobResult(job, false, 0);
    EXPECT_EQ(job.ResultCode, 0);
    std::vector<Cdb> vendor;
    for (const auto& c : transport->SentTo(7))
        if (c.cdb[0] == 0xFF)
            vendor.push_back(c.cdb);
    ASSERT_EQ(vendor.size(), 4u);
    EXPECT_EQ(vendor[0], (Cdb{0xFF, 0x08, 0xFF, 0x00}));
    EXPECT_EQ(vendor[1], (Cdb{0xFF, 0x14, 0x82}));
    EXPECT_EQ(vendor[2], (Cdb{0xFF, 0x08, 0xFF, 0x01}));
    EXPECT_EQ(vendor[3], (Cdb{0xFF, 0x14, 0x42}));
    // A slot whose device has gone gets no commands.
    job.Device = kNoDevice;
    const auto before = transport->Sent().size();
    results.SetJobResult(job, true, 5);
    EXPECT_EQ(transport->Sent().size(), before);
}

TEST_F(ResultsFixture, ProgressAndLogHelpers)
{
    results.SetSlotProgress(2, 42, "Erase");
    EXPECT_EQ(board.Snapshot(2).statusText, "42 % - Erase");
    EXPECT_EQ(board.Snapshot(2).barPercent, 42);
    results.LogPrintf(job, "a=%d b=%d c=%d\r\n", 5, -1, 7);
    results.LogPrintf(job, "x=%d\r\n", 5, -1, -1);
    EXPECT_EQ(log.Text(), "a=5 b=-1 c=7\r\nx=5\r\n");
}

} // namespace
} // namespace velmira
