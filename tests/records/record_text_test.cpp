// The record as text: the queue file's lines, the CSV export and the yield summary.

#include <gtest/gtest.h>

#include <sstream>

#include "records/record_fields.h"
#include "records/record_keeper.h"
#include "records/records_csv.h"
#include "records/test_database.h"
#include "records/yield_summary.h"

namespace velmira::records {
namespace {

using testing::SampleRecord;

TEST(RecordText, AQueuedRecordReadsBackWithEveryCharacterOfItsTexts)
{
    JobRecord r = SampleRecord(3);
    r.operatorText = "a=b %0A\r\nline two %25 100%";
    r.serial = "=SN%";
    const std::optional<JobRecord> back = DecodeRecord(EncodeRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);

    std::string text = EncodeRecord(r), error;
    text.erase(text.find("serial="), std::string("serial=").size() + 5);
    EXPECT_FALSE(DecodeRecord(text, &error));
    EXPECT_NE(error.find("serial"), std::string::npos) << error;
    std::string bad = EncodeRecord(r);
    bad.replace(bad.find("slot=4"), 6, "slot=4x");
    EXPECT_FALSE(DecodeRecord(bad, &error));
    EXPECT_NE(error.find("slot"), std::string::npos) << error;
}

TEST(RecordText, CsvQuotesOnlyWhatNeedsItAndHasTheRecordsColumns)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\r\nlines", "\"two\r\nlines\""}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;

    std::ostringstream out;
    const JobRecord r = SampleRecord(3);
    WriteCsv(out, {r});
    const std::string csv = out.str();
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header, "record_id,station,slot,location,start_time,end_time,job_kind,mode,method,flash_id,flash_name,"
                      "chip_enables,good_blocks,page_mode,bin,capacity,serial,verdict,result_code,operator_text,"
                      "elapsed_s,report_file");
    const std::string row = csv.substr(header.size() + 2);
    EXPECT_EQ(row.substr(0, r.id.size() + 1), r.id + ",");
    EXPECT_NE(row.find("," + LocalTimeText(r.start) + ","), std::string::npos) << row;
    EXPECT_NE(row.find(",FAIL,8,\"Err: Too many bad blocks\r\nsecond line %\",42,"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
}

TEST(RecordText, TheYieldIsSummedByDayFlashAndModeWithTheBinsOfThePasses)
{
    std::vector<JobRecord> records;
    for (int n = 0; n < 12; ++n)
        records.push_back(SampleRecord(n));
    records[11].start += 86400;  // the next day
    const std::vector<YieldRow> rows = SummariseYield(records);
    int total = 0;
    for (const YieldRow& row : rows) {
        int passed = 0, failed = 0;
        std::map<int, int> bins;
        for (const JobRecord& r : records)
            if (LocalDay(r.start) == row.day && r.flashName == row.flash && r.mode == row.mode) {
                (r.passed ? passed : failed) += 1;
                if (r.passed)
                    ++bins[r.bin];
            }
        EXPECT_EQ(row.passed, passed) << row.day << row.flash << row.mode;
        EXPECT_EQ(row.failed, failed);
        EXPECT_EQ(row.bins, bins);
        total += row.Total();
    }
    EXPECT_EQ(total, 12);
    EXPECT_NE(rows.back().day, rows.front().day);
    EXPECT_NE(YieldTable(rows).find("yield "), std::string::npos);
}

} // namespace
} // namespace velmira::records
