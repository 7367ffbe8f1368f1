// Sixteen jobs at once over 200 productions, each writing its disk's card information
// page with a serial number from the one source of the station: read back from the
// disks' pages, no number is given twice in any scheme that promises it, and the
// saved counter accounts for every number of the counting schemes.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "drive/drive_test_support.h"
#include "format/card_information_write.h"
#include "format/r743_byte.h"
#include "format/serial_number_source.h"
#include "platform/ini_profile.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

constexpr int kJobs = 16;
constexpr int kProductions = 200;

// Descriptor 3 of a card information page: length, type 3, UTF-16LE characters.
std::string SerialOfPage(const std::array<uint8_t, 2048>& page)
{
    const std::size_t at = 828;
    if (page[at + 1] != 3 || page[at] < 2)
        return {};
    std::string text;
    for (std::size_t i = at + 2; i < at + page[at]; i += 2)
        text += static_cast<char>(page[i]);
    return text;
}

TEST(SerialNumbers, SixteenJobsNeverShareANumber)
{
    const struct {
        const char* name;
        int snFormat, snLength;
        const char* prefix;
        bool counts;
    } schemes[] = {
        {"date code, one counter digit", 0, 13, "", true},
        {"random", 1, 13, "", false},
        {"increasing", 3, 13, "VM", true},
    };
    std::string error;
    const auto model =
        sim::LoadModelFile(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/samsung-slc-512m.ini", &error);
    ASSERT_TRUE(model) << error;
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        auto bus = std::make_shared<sim::SimBus>();
        test::TransportScope transport(std::make_shared<sim::SimTransport>(bus));
        test::FastClockScope clock;
        test::TempDir dir;
        const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\nCurrentSN=99999990\r\n");
        CardSettings card;
        card.SNFormat = scheme.snFormat;
        card.SNLength = scheme.snLength;
        card.SNPrefix = scheme.prefix;
        card.Serials = std::make_shared<SerialNumberSource>(mpIni, 99'999'990);
        std::vector<DeviceHandle> devices;
        for (int slot = 0; slot < kJobs; ++slot)
            devices.push_back(bus->Plug(slot + 1, std::make_shared<sim::SimDisk>(*model)));

        std::atomic<int> next{0};
        std::mutex lock;
        std::vector<std::string> serials;
        std::vector<std::string> failures;
        std::vector<std::thread> jobs;
        for (int slot = 0; slot < kJobs; ++slot)
            jobs.emplace_back([&, slot] {
                DriveContext context;
                CR743Byte drive(devices[static_cast<std::size_t>(slot)], context);
                CardSettings mine = card;
                mine.Slot = slot;
                while (next.fetch_add(1) < kProductions) {
                    std::array<uint8_t, 2048> page{};
                    const bool ok = WriteCardInformation(drive, drive.State, mine, 1000) == 1 &&
                                    drive.ReadInfoPage(page) == 1;
                    std::lock_guard<std::mutex> guard(lock);
                    if (ok)
                        serials.push_back(SerialOfPage(page));
                    else
                        failures.push_back("slot " + std::to_string(slot));
                }
            });
        for (auto& job : jobs)
            job.join();

        EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
        ASSERT_EQ(serials.size(), static_cast<std::size_t>(kProductions));
        const std::set<std::string> distinct(serials.begin(), serials.end());
        EXPECT_EQ(distinct.size(), serials.size()) << "a number was given twice";
        for (const std::string& s : serials)
            EXPECT_EQ(s.size(), 13u) << s;
        if (scheme.counts) {
            // 99,999,990 + 200 numbers, wrapping after 99,999,999 to 0.
            EXPECT_EQ(GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", -1), kProductions - 10);
            EXPECT_EQ(card.Serials->Counter(), static_cast<uint32_t>(kProductions - 10));
        }
    }
}

// Jobs that ask at once share one write of the station file: each number's value is in
// the file by the time the number is given, the counter accounts for every number, and a
// write that fails fails every job that waited on it, whose values are never given.
TEST(SerialNumbers, JobsAskingAtOnceShareWritesAndEachValueIsSavedFirst)
{
    test::TempDir dir;
    const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\nCurrentSN=1000\r\n");
    SerialNumberSource source(mpIni, 1000);
    SerialRequest request;
    request.SNFormat = 3;
    request.SNLength = 8;
    constexpr int kTakes = 40;
    std::mutex lock;
    std::vector<int> values;
    std::vector<std::string> problems;
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&] {
            for (int i = 0; i < kTakes; ++i) {
                const SerialResult r = source.Take(request);
                const int saved = GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", -1);
                std::lock_guard<std::mutex> guard(lock);
                if (!r.Ok) {
                    problems.push_back(r.Error);
                    continue;
                }
                values.push_back(std::stoi(r.Serial));
                if (saved <= values.back())
                    problems.push_back(r.Serial + " given while the file held " + std::to_string(saved));
            }
        });
    for (auto& job : jobs)
        job.join();
    EXPECT_TRUE(problems.empty()) << problems.size() << ", first: " << problems.front();
    const std::set<int> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), values.size()) << "a number was given twice";
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kJobs * kTakes));
    EXPECT_EQ(*distinct.begin(), 1000);
    EXPECT_EQ(*distinct.rbegin(), 1000 + kJobs * kTakes - 1) << "no value skipped";
    EXPECT_EQ(GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", -1), 1000 + kJobs * kTakes);

    // The file cannot be written any more: every job fails, and no value is given again.
    std::filesystem::remove(mpIni);
    std::filesystem::create_directory(mpIni);
    std::atomic<int> failed{0};
    jobs.clear();
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&] { failed += !source.Take(request).Ok; });
    for (auto& job : jobs)
        job.join();
    EXPECT_EQ(failed.load(), kJobs);
    EXPECT_EQ(source.Counter(), static_cast<uint32_t>(1000 + kJobs * kTakes + kJobs))
        << "the failed values are spent";
}

} // namespace
} // namespace velmira
