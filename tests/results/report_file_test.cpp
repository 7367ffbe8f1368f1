#include "results/report_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace velmira {
namespace {

TEST(ReportFile, ProposedNameIsTwelveDigitsOfLocalTimeAndTheZeroBasedSlot)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    EXPECT_EQ(ProposedReportName(when, 2), "261218090507-2.txt");
    EXPECT_TRUE(std::regex_match(ProposedReportName(std::time(nullptr), 0), std::regex("[0-9]{12}-0\\.txt")));
    EXPECT_EQ(ReportDialogTitle(2), " Slot-3: Test Result ... ...");
}

TEST(ReportFile, ChosenNameIsUpperCasedAndGetsTxt)
{
    struct Case {
        const char* chosen;
        const char* expected;
    } cases[] = {
        {"report", "REPORT.TXT"},
        {"report.txt", "REPORT.TXT"},
        {"Slot3.log", "SLOT3.LOG.TXT"},
        {"/home/op/Reports/day1", "/home/op/Reports/DAY1.TXT"},
        {"/tmp/a.txt.bak", "/tmp/A.TXT.BAK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseReportPath(c.chosen), c.expected);
}

TEST(ReportFile, TextIsWrittenByteForByteAndReplacesAnOldFile)
{
    const auto dir = std::filesystem::temp_directory_path() / "velmira-report-test";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "R.TXT").string();
    { std::ofstream(path) << "an older and longer report that must go"; }
    const std::string text = "Date : 2026-12-18 09:00:00\r\n   >>> line <<<\r\n";
    ASSERT_TRUE(SaveReport(path, text));
    std::ifstream in(path, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, text);
    EXPECT_FALSE(SaveReport((dir / "missing-dir" / "X.TXT").string(), text));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmira
