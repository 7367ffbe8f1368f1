#include "results/report_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace velmira {
namespace {

// 2026-12-18 09:05:07 local time.
std::time_t LocalTime091507()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(ReportFile, ProposedNameIsTwelveDigitsOfLocalTimeAndTheZeroBasedSlot)
{
    const std::time_t when = LocalTime091507();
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

TEST(ReportFile, NewReportsAtTheSameSecondAllSurvive)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmira-new-report-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::time_t when = LocalTime091507();
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Three jobs of slot 0 and one of slot 1 within one second, as Auto START or runs
    // one after another make them.
    const struct {
        int slot;
        const char* text;
        const char* name;
    } saves[] = {
        {0, "first\r\n", "261218090507-0.TXT"},
        {0, "second\r\n", "261218090507-0_2.TXT"},
        {1, "other slot\r\n", "261218090507-1.TXT"},
        {0, "third\r\n", "261218090507-0_3.TXT"},
    };
    for (const auto& save : saves) {
        std::string error;
        const auto path = SaveNewReport(dir, when, save.slot, save.text, &error);
        ASSERT_TRUE(path) << error;
        EXPECT_EQ(path->filename(), save.name);
    }
    for (const auto& save : saves)
        EXPECT_EQ(read(dir / save.name), save.text) << save.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 4);

    std::string error;
    EXPECT_FALSE(SaveNewReport(dir / "missing-dir", when, 0, "x", &error));
    EXPECT_NE(error.find("missing-dir"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmira
