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
    } cases[] = {{kResultBadFlash, kTextBadFlash},
                 {kResultFlashFault4, kTextBadFlash},
                 {kResultFlashFault6, kTextBadFlash},
                 {kResultUserBreak, kTextUserBreak},
                 {kResultControllerFault2, kTextBadController},
                 {kResultControllerFault15, kTextBadController},
                 {kResultControllerFault16, kTextBadController},
                 {kResultControllerFault17, kTextBadController},
                 {kResultControllerFault61, kTextBadController},
                 {kResultNoHighSpeed, kTextNoHighSpeed},
                 {kResultNotAvailable, kTextControllerNotSupported},
                 {kResultNotSupported, kTextControllerNotSupported},
                 {kResultSecureFailed, kTextReadWriteFail},
                 {kResultCopyTestFailed, kTextReadWriteFail},
                 {kResultLostConnection, kTextLostConnection},
                 {kResultFlashNotFound, kTextFlashNotSupported},
                 {kResultNoOldSetting, kTextNoOldSetting},
                 {kResultOldSettingFault90, kTextNoOldSetting},
                 // The disk that never came back and the CD-ROM image are no flash verdicts.
                 {kResultRebootFailed, kTextDiskNotBack},
                 {kResultCdromTooLarge, kTextCdromImage},
                 {kResultWriteFailed, kTextBadBlocks},
                 {kResultNoGoodBlocks, kTextBadBlocks},
                 // Codes without a name show the bad-blocks text.
                 {1, kTextBadBlocks},
                 {100, kTextBadBlocks},
                 {254, kTextBadBlocks},
                 {7, kTextBadBlocks}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorTexts::IndexForCode(c.code), c.index) << int(c.code);
        results.SetJobResult(job, true, c.code);
        const SlotLines lines = board.Snapshot(2);
        if (c.index == kTextReadWriteFail)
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

TEST(ErrorTexts, BuiltInTextsAndTheirIndexes)
{
    const char* expected[] = {"Bad or Wrong Flash",
                              "User BREAK",
                              "Bad Controller",
                              "Too many bad blocks",
                              "Can't connect to high speed",
                              "Not support controller",
                              "Read/Write Fail",
                              "Lost Connection",
                              "Not Supported Flash",
                              "Old Setting not been found",
                              "Disk did not come back after restart",
                              "CD-ROM image too large or missing"};
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(kErrorTextCount));
    ErrorTexts texts;
    for (int i = 1; i <= kErrorTextCount; ++i) {
        EXPECT_STREQ(ErrorTexts::DefaultText(i), expected[i - 1]) << i;
        EXPECT_EQ(texts.Text(i), expected[i - 1]) << i;
    }
    EXPECT_STREQ(ErrorTexts::DefaultText(0), "");
    EXPECT_STREQ(ErrorTexts::DefaultText(kErrorTextCount + 1), "");
    EXPECT_EQ(texts.Text(kErrorTextCount + 1), "");
}

TEST_F(ResultsFixture, LanguageFileReplacesTexts)
{
    texts.Load([](const std::string& key, const std::string& fallback) {
        return key == "Err4" ? std::string("Zu viele schlechte Bloecke") : fallback;
    });
    results.SetJobResult(job, true, kResultNoGoodBlocks);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Zu viele schlechte Bloecke");
    results.SetJobResult(job, true, kResultWriteFailed);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Zu viele schlechte Bloecke");
    results.SetJobResult(job, true, kResultBadFlash);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Bad or Wrong Flash");
    // The restart and the CD-ROM image keep their own texts, under their own keys.
    results.SetJobResult(job, true, kResultRebootFailed);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Disk did not come back after restart");
    results.SetJobResult(job, true, kResultCdromTooLarge);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: CD-ROM image too large or missing");

    texts.Load([](const std::string& key, const std::string& fallback) {
        if (key == "Err11")
            return std::string("Disk kam nach dem Neustart nicht wieder");
        if (key == "Err12")
            return std::string("CD-ROM-Abbild zu gross oder nicht da");
        return fallback;
    });
    results.SetJobResult(job, true, kResultRebootFailed);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: Disk kam nach dem Neustart nicht wieder");
    results.SetJobResult(job, true, kResultCdromTooLarge);
    EXPECT_EQ(board.Snapshot(2).statusText, "Err: CD-ROM-Abbild zu gross oder nicht da");
}

TEST_F(ResultsFixture, VerdictIsSentToTheDiskAndCode28ShowsTheSizeReadNow)
{
    auto transport = std::make_shared<FakeDiskTransport>();
    TransportScope scope(transport);
    transport->Disk(7).capacity = 2048 * 1000 + 1024;
    job.Device = 7;
    results.SetJobResult(job, true, kResultSecureFailed);
    EXPECT_EQ(board.Snapshot(2).statusText, "Disk=1000.50 MB, Err: Read/Write Fail");
    results.SetJobResult(job, false, kResultPassed);
    EXPECT_EQ(job.ResultCode, kResultPassed);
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
    results.SetJobResult(job, true, kResultUserBreak);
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
