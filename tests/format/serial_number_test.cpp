// Serial number texts by scheme, and the source that hands them out: the counter saved
// before a number is used, the date code that waits for the next second rather than
// repeat, random numbers that never repeat.

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "format/serial_number.h"
#include "format/serial_number_source.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

// Checks serial numbers at two levels: the functions that turn a time, counter or random value
// into text, and SerialNumberSource::Take, which picks a scheme by the request's SNFormat and
// carries state from one call to the next. Helpers keep outside influence away: fixed local times,
// a clock that moves only when slept on, and a shared counter the test can preset or switch off.
// Cases about saving give the source a temporary MP.INI and read CurrentSN back after Take. A
// restart is played by building a second source on the same path, so it can know only what the
// first one left on disk.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so January 2010 is stored as 110 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(SerialNumber, TextsOfTheSchemes)
{
    const std::tm t = At(2010, 1, 11, 9, 5, 3);
    // The time takes twelve characters, 100111090503, and the counter fills what the length
    // leaves: one digit at 13, four at 16 (123456 gives 3456), six at 18.
    EXPECT_EQ(DateCodeSerial(t, 13, 7), "1001110905037");
    EXPECT_EQ(DateCodeSerial(t, 16, 123456), "1001110905033456") << "the last four digits";
    EXPECT_EQ(DateCodeSerial(t, 18, 42), "100111090503000042") << "padded to six";
    EXPECT_EQ(DateCodeSerial(t, 40, 42).size(), 31u) << "cut to 31 characters";
    // The prefix counts towards the length: AB leaves eleven digits of 13, and three of 5, where
    // 123456 keeps only its low digits 456.
    EXPECT_EQ(IncreasingSerial("AB", 13, 42), "AB00000000042");
    EXPECT_EQ(IncreasingSerial("AB", 5, 123456), "AB456");
    EXPECT_EQ(IncreasingSerial("ABCDEFGHIJKLM", 13, 42), "ABCDEFGHIJKLM") << "no room for digits";
    EXPECT_EQ(FixedSerial("123", 13), "0000000000123");
    EXPECT_EQ(FixedSerial("12345678901234", 13), "12345678901234") << "a longer fixed number stays whole";
    EXPECT_EQ(DateAndSlotSerial(t, 0), "1001110905030");
    // The slot is added to the character 0 rather than printed as a number, so 11 gives a
    // semicolon and the text stays at 13 characters.
    EXPECT_EQ(DateAndSlotSerial(t, 11), "100111090503;") << "slots past 9 give the characters after it";
    EXPECT_EQ(SchemeOf(7), SerialScheme::DateAndSlot);
}

TEST(SerialNumber, CounterAdvance)
{
    EXPECT_EQ(AdvanceCounter(7), 8u);
    EXPECT_EQ(AdvanceCounter(99'999'998), 99'999'999u);
    EXPECT_EQ(AdvanceCounter(99'999'999), 0u) << "nine digits start again at 0";
}

TEST(SerialNumber, RandomDigitsFromFifteenBitValues)
{
    // Each generator owns a copy of the list and uses up one value per call. The list must hold at
    // least as many values as RandomSerial draws, because front() on an empty deque is undefined.
    const auto from = [](std::deque<uint16_t> values) {
        return [values]() mutable {
            const uint16_t v = values.front();
            values.pop_front();
            return v;
        };
    };
    // Three groups of four, then the last single digit: a byte's two digits over the
    // last character so far.
    EXPECT_EQ(RandomSerial(13, from({0x7FFF, 0x1234, 0x0ABC, 0x00FE})), "7FFF12340ABFE");
    // Two or three missing: the low byte's two digits.
    EXPECT_EQ(RandomSerial(14, from({0x0001, 0x0002, 0x0003, 0x01C5})), "000100020003C5");
    // Fifteen needs a fifth value: twelve digits, then C5 makes fourteen, then 77 replaces the 5
    // and adds one more, ending in C77.
    EXPECT_EQ(RandomSerial(15, from({0x0001, 0x0002, 0x0003, 0x01C5, 0x0077})), "000100020003C77");
}

// A clock whose second moves on only while a caller waits.
class WaitingClock final : public Clock {
public:
    explicit WaitingClock(std::time_t start) : now_(start) {}
    void SleepMs(uint32_t ms) override
    {
        slept_ += ms;
        // Short sleeps add up until they reach a second. The remainder is dropped, so one call
        // moves the time by at most one second, however long the sleep.
        if (slept_ >= 1000) {
            slept_ = 0;
            ++now_;
            ++seconds_waited;
        }
    }
    uint32_t TickCount() override { return 0; }
    std::time_t Now() override { return now_; }
    int seconds_waited = 0;

private:
    std::time_t now_;
    uint32_t slept_ = 0;
};

std::time_t LocalEpoch(const std::tm& local)
{
    std::tm copy = local;
    // With -1 mktime works out daylight saving itself. The zero left by At would claim standard
    // time and could shift the hour in some time zones. The copy is needed because mktime rewrites
    // its argument.
    copy.tm_isdst = -1;
    return std::mktime(&copy);
}

TEST(SerialSource, DateCodeWaitsForTheNextSecondRatherThanRepeat)
{
    // Built from local time, so the expected text is the same in whatever time zone the test runs.
    WaitingClock clock(LocalEpoch(At(2010, 1, 11, 9, 5, 3)));
    SerialNumberSource source({}, 7, &clock);
    SerialRequest request;
    request.SNFormat = 0;
    request.SNLength = 13;
    std::set<std::string> given;
    std::vector<std::string> order;
    // Counters 7 to 31 are used. At length 13 only the last digit shows, so 7 to 16 fill second
    // 03, 17 to 26 fill 04 and 27 to 31 fall in 05: two waits, and a final counter of 32.
    for (int i = 0; i < 25; ++i) {
        const SerialResult r = source.Take(request);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_TRUE(given.insert(r.Serial).second) << r.Serial << " given twice";
        order.push_back(r.Serial);
    }
    EXPECT_EQ(order.front(), "1001110905037");
    EXPECT_EQ(order[9], "1001110905036") << "ten digits within one second";
    EXPECT_EQ(order[10], "1001110905047") << "the eleventh waited for 09:05:04";
    EXPECT_EQ(clock.seconds_waited, 2);
    EXPECT_EQ(source.Counter(), 32u);
}

TEST(SerialSource, TheCounterIsSavedBeforeTheNumberIsUsedAndSurvivesARestart)
{
    test::TempDir dir;
    const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\nSNFormat=3\r\nCurrentSN=41\r\nVID=4660\r\n");
    SerialRequest request;
    request.SNFormat = 3;
    request.SNPrefix = "AB";
    std::set<std::string> given;
    {
        // The inner scope destroys this source before the restart, so nothing held in memory can
        // carry over.
        SerialNumberSource source(mpIni, GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", 0));
        for (int i = 0; i < 3; ++i) {
            const SerialResult r = source.Take(request);
            ASSERT_TRUE(r.Ok) << r.Error;
            given.insert(r.Serial);
            // The file holds the next number to give: after 41 is handed out it reads 42, and
            // after the third number 44, which is where the restarted source begins.
            EXPECT_EQ(GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", 0), 42 + i) << "saved with the number";
        }
        EXPECT_TRUE(given.contains("AB00000000042"));
    }
    // Killed and started again: the station reads the saved counter.
    SerialNumberSource restarted(mpIni, GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", 0));
    const SerialResult next = restarted.Take(request);
    ASSERT_TRUE(next.Ok);
    EXPECT_EQ(next.Serial, "AB00000000044");
    EXPECT_FALSE(given.contains(next.Serial));
    EXPECT_EQ(test::TempDir::Read(mpIni).find("VID=4660\r\n") != std::string::npos, true) << "the rest of the file kept";
}

TEST(SerialSource, TheCounterNeverGoesBack)
{
    test::TempDir dir;
    const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\nCurrentSN=10\r\n");
    SerialNumberSource source(mpIni, 10);
    SerialRequest request;
    request.SNFormat = 3;
    ASSERT_EQ(source.Take(request).Serial, "0000000000010");
    // A settings record saved with its older value, then a larger one set by hand.
    ASSERT_TRUE(WriteProfileString(mpIni, "CurrentSetting", "CurrentSN", "5"));
    // The source holds 11 by now, so the 5 in the file loses. Take compares its own count with the
    // file on each call and goes on from the larger, which is also how the 500 below is picked up.
    EXPECT_EQ(source.Take(request).Serial, "0000000000011");
    ASSERT_TRUE(WriteProfileString(mpIni, "CurrentSetting", "CurrentSN", "500"));
    EXPECT_EQ(source.Take(request).Serial, "0000000000500");
    EXPECT_EQ(GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", 0), 501);
}

TEST(SerialSource, ANumberThatCannotBeSavedIsNotGivenAndNotGivenAgain)
{
    test::TempDir dir;
    // The folder does not exist, so writing CurrentSN fails. The count in memory still moves from
    // 5 to 6, which keeps a later call from offering 5 again.
    SerialNumberSource source(dir / "missing-folder" / "MP.INI", 5);
    SerialRequest request;
    request.SNFormat = 3;
    const SerialResult failed = source.Take(request);
    EXPECT_FALSE(failed.Ok);
    EXPECT_NE(failed.Error.find("CurrentSN could not be saved"), std::string::npos) << failed.Error;
    EXPECT_EQ(source.Counter(), 6u) << "the number is spent";
}

// A line's counter as a server keeps it: the larger of its own value and the floor.
class LineCounter final : public SharedSerialCounter {
public:
    std::optional<uint32_t> Take(uint32_t floor, std::string& error) override
    {
        // Recorded before the check for being down, so refused calls are counted as well.
        floors.push_back(floor);
        if (down) {
            error = "server gone";
            return std::nullopt;
        }
        // A station that is ahead pulls the line forward: with next at 70 a floor of 10 gives 70,
        // while a floor of 80 would give 80 and leave next at 81.
        const uint32_t value = std::max(next, floor);
        next = value + 1;
        return value;
    }
    uint32_t next = 0;
    bool down = false;
    std::vector<uint32_t> floors;
};

TEST(SerialSource, WithASharedCounterTheLineGivesTheValueAndCurrentSNFollowsIt)
{
    test::TempDir dir;
    const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\nCurrentSN=10\r\n");
    SerialNumberSource source(mpIni, 10);
    // Shared ownership lets the test change next and down while the source is using the same
    // counter.
    auto line = std::make_shared<LineCounter>();
    line->next = 70;  // other stations of the line have counted on
    source.SetSharedCounter(line);
    SerialRequest request;
    request.SNFormat = 3;
    EXPECT_EQ(source.Take(request).Serial, "0000000000070");
    EXPECT_EQ(GetProfileInt(mpIni, "CurrentSetting", "CurrentSN", 0), 71) << "for display";
    line->next = 90;
    EXPECT_EQ(source.Take(request).Serial, "0000000000090");
    EXPECT_EQ(line->floors, (std::vector<uint32_t>{10, 71})) << "the station's own count is the floor";
    // The line's counter out of reach: no number, rather than one another station may give.
    line->down = true;
    const SerialResult none = source.Take(request);
    EXPECT_FALSE(none.Ok);
    EXPECT_NE(none.Error.find("server gone"), std::string::npos) << none.Error;
    // Schemes without a counter never ask the line.
    request.SNFormat = 2;
    request.FixedSN = "F1";
    EXPECT_TRUE(source.Take(request).Ok);
    // The three floors are 10, 71 and the 91 of the refused call. The fixed number added none.
    EXPECT_EQ(line->floors.size(), 3u);
}

TEST(SerialSource, RandomNumbersAreHexadecimalAndNeverRepeat)
{
    SerialNumberSource source({}, 0);
    SerialRequest request;
    request.SNFormat = 1;
    request.SNLength = 13;
    std::set<std::string> given;
    for (int i = 0; i < 500; ++i) {
        const SerialResult r = source.Take(request);
        ASSERT_TRUE(r.Ok) << r.Error;
        ASSERT_EQ(r.Serial.size(), 13u);
        // Groups start at 0, 4 and 8. Each comes from a 15-bit value, so its first hexadecimal
        // digit cannot exceed 7. The thirteenth character belongs to the closing pair and has no
        // such limit.
        for (std::size_t g = 0; g < 12; g += 4)
            EXPECT_LE(r.Serial[g], '7') << r.Serial << ": a group of four is below 0x8000";
        EXPECT_EQ(r.Serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << r.Serial;
        EXPECT_TRUE(given.insert(r.Serial).second) << r.Serial;
    }
    EXPECT_EQ(source.Counter(), 0u) << "the random scheme leaves the counter";

    // Kept beside the station file, and known again after a restart.
    test::TempDir dir;
    const auto mpIni = dir.Write("MP.INI", "[CurrentSetting]\r\n");
    std::set<std::string> before;
    {
        SerialNumberSource first(mpIni, 0);
        // Three hexadecimal digits allow 4096 texts. With 1000 already given, a source that forgot
        // them would hit an old one in about a quarter of its draws, so the loop after the restart
        // would surely notice.
        request.SNLength = 3;
        for (int i = 0; i < 1000; ++i) {
            const SerialResult r = first.Take(request);
            ASSERT_TRUE(r.Ok) << r.Error;
            before.insert(r.Serial);
        }
    }
    EXPECT_EQ(before.size(), 1000u);
    SerialNumberSource restarted(mpIni, 0);
    for (int i = 0; i < 1000; ++i) {
        const SerialResult r = restarted.Take(request);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_FALSE(before.contains(r.Serial)) << r.Serial << " given before the restart";
    }

    // Two digits allow 256 numbers: the 257th cannot be found and is refused.
    request.SNLength = 2;
    // This source has given only 13-character numbers so far, so all 256 two-digit texts are free.
    // The last call must still succeed with a single text left, so the search may not give up
    // after a few repeated draws.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(source.Take(request).Ok) << i;
    EXPECT_FALSE(source.Take(request).Ok);
}

} // namespace
} // namespace velmira
