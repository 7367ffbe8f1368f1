// velmira-cli records: the production records of the working folder's station (or of
// the line's PostgreSQL server its station file names): list them, export them as CSV,
// sum up the yield by day, flash, mode and bin, draw the yield chart, and write the
// records still queued in the working folder.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "config/settings_file.h"
#include "config/station_paths.h"
#include "platform/ini_profile.h"
#include "records/chart/yield_chart.h"
#include "records/record_keeper.h"
#include "records/record_store.h"
#include "records/records_csv.h"
#include "records/records_setup.h"
#include "records/yield_summary.h"

namespace velmira::cli {

namespace {

// Shared by all the actions: each subcommand binds only the options it offers, and the fields it
// leaves out keep the defaults given here.
struct RecordsOptions {
    std::string workdir = ".";
    std::vector<std::string> sets;
    std::string date, from, to;  // YYYY-MM-DD, local
    std::string station, flash, serial, verdict;
    int limit = 0;
    std::string out;  // export / chart: the file ("-" = standard output for CSV)
    std::string by = "time";  // chart: what a bar stands for
    std::vector<std::string> columns;  // export: only these
    double wait = 30;                  // flush: seconds
};

// Midnight of a local date "YYYY-MM-DD", plus `days`.
std::optional<std::time_t> LocalMidnight(const std::string& date, int days = 0)
{
    // Catches text after the day through the fourth field: "2010-01-11" fills three and is
    // accepted, "2010-01-11x" fills four and is refused, and "2010-01" fills only two.
    std::tm t{};
    char rest = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &rest) != 3)
        return std::nullopt;
    // A tm counts years from 1900 and months from 0, so 2010-01 becomes 110 and 0.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // May run past the end of the month, which mktime carries over: 2010-01-31 plus one day is day
    // 32 and comes out as 1 February.
    t.tm_mday += days;
    // Lets mktime work out whether daylight saving applies on that date. Together with counting in
    // days this lands on midnight even across a clock change, where adding 86400 seconds would
    // not.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    return at == static_cast<std::time_t>(-1) ? std::nullopt : std::optional<std::time_t>(at);
}

// Fills the filter from the options, or returns false with the reason in error. The upper bound is
// the midnight after the last day, so that the whole day lies before it: --date 2010-01-11 gives
// 11 January 00:00 to 12 January 00:00.
bool MakeFilter(const RecordsOptions& o, records::RecordFilter& filter, std::string& error)
{
    // An empty text leaves its bound unset and counts as success; only a text that cannot be read
    // as a date fails.
    const auto day = [&](const std::string& text, int days, std::optional<std::time_t>& into) {
        if (text.empty())
            return true;
        into = LocalMidnight(text, days);
        if (!into)
            error = "a date is written YYYY-MM-DD, got \"" + text + "\"";
        return into.has_value();
    };
    // --date takes the place of both bounds, so --from and --to are ignored beside it.
    if (!day(o.date.empty() ? o.from : o.date, 0, filter.from) || !day(o.date.empty() ? o.to : o.date, 1, filter.to))
        return false;
    filter.station = o.station;
    filter.flash = o.flash;
    filter.serial = o.serial;
    filter.limit = o.limit;
    // Without --verdict the field stays unset, and the filter asks for neither outcome.
    if (o.verdict == "pass")
        filter.passed = true;
    else if (o.verdict == "fail")
        filter.passed = false;
    return true;
}

// The working folder's records settings, with the --set overrides.
std::optional<records::RecordsConfig> LoadConfig(const RecordsOptions& o, std::string& error)
{
    IniDocument stationFile;
    const std::filesystem::path mpIni = FindFileNoCase(o.workdir, "MP.INI");
    // A folder without MP.INI is no error: the document stays empty and the overrides are applied
    // to that. A file that is there but cannot be loaded ends the command.
    if (std::filesystem::exists(mpIni)) {
        std::optional<IniDocument> loaded = IniDocument::Load(mpIni, &error);
        if (!loaded)
            return std::nullopt;
        stationFile = std::move(*loaded);
    }
    // Has to come between loading and ReadRecordsConfig, so that a --set value replaces the one
    // from the file. Only the document in memory is changed.
    if (!ApplySettingOverrides(stationFile, o.sets, &error))
        return std::nullopt;
    return records::ReadRecordsConfig(stationFile, o.workdir);
}

// Checks the filter, reads the configuration, opens the store and queries it, in that order; the
// first step to fail returns nullopt with its reason in error. A mistyped date is thus reported
// before any database is opened. An empty list is a valid result and not a failure.
std::optional<std::vector<records::JobRecord>> LoadRecords(const RecordsOptions& o, std::string& error)
{
    records::RecordFilter filter;
    if (!MakeFilter(o, filter, error))
        return std::nullopt;
    const std::optional<records::RecordsConfig> loaded = LoadConfig(o, error);
    if (!loaded)
        return std::nullopt;
    const records::RecordsConfig& config = *loaded;
    // A shared database has no local file to look for. For a local one, the missing file is
    // reported as "no records yet" before any attempt to open it.
    if (!config.Shared() && !std::filesystem::exists(config.sqliteFile)) {
        error = "no records yet: " + config.sqliteFile.string() + " does not exist";
        return std::nullopt;
    }
    const std::unique_ptr<records::RecordStore> store = records::MakeStoreOpener(config)(&error);
    if (!store)
        return std::nullopt;
    return store->Query(filter, &error);
}

// The heading and the rows repeat the same column widths, so a change to one format needs the same
// change in the other. The widths are minimums: a longer text is not cut but pushes the rest of
// its row to the right. A record without a flash name shows its flash ID.
void PrintList(const std::vector<records::JobRecord>& list)
{
    std::printf("%-19s  %-12s %4s  %-8s  %-26s  %-20s  %-16s  %3s  %-4s  %4s  %s\n", "Start", "Station", "Slot",
                "Location", "Mode", "Flash", "Serial", "Bin", "Verd", "Code", "Text");
    for (const records::JobRecord& r : list)
        std::printf("%-19s  %-12s %4d  %-8s  %-26s  %-20s  %-16s  %3d  %-4s  %4d  %s\n",
                    records::LocalTimeText(r.start).c_str(), r.station.c_str(), r.slot, r.location.c_str(),
                    r.mode.c_str(), (r.flashName.empty() ? r.flashId : r.flashName).c_str(),
                    r.serial.empty() ? "-" : r.serial.c_str(), r.bin, r.passed ? "PASS" : "FAIL", r.resultCode,
                    r.operatorText.c_str());
    std::printf("%zu records\n", list.size());
}

// Writes the records waiting in the working folder's queue to the database.
int FlushQueue(const RecordsOptions& o)
{
    std::string error;
    const std::optional<records::RecordsConfig> config = LoadConfig(o, error);
    if (!config) {
        std::fprintf(stderr, "velmira-cli records: %s\n", error.c_str());
        return 2;
    }
    records::KeeperOptions options;
    options.queueFolder = std::filesystem::path(o.workdir) / records::kRecordQueueFolder;
    options.openStore = records::MakeStoreOpener(*config);
    options.station = config->station;
    options.note = [](const std::string& note) { std::fprintf(stderr, "velmira-cli: %s\n", note.c_str()); };
    records::RecordKeeper keeper(std::move(options));
    // Counted before the wait, so that the difference afterwards is what got written: 12 waiting
    // and 3 still behind are printed as 9.
    const int waiting = keeper.Behind();
    // Fractions of a second count, as 0.5 becomes 500 ms. The option check stops at 3600 seconds,
    // so the product is at most 3600000 and fits even a 32-bit long.
    const bool written = keeper.WaitUntilWritten(std::chrono::milliseconds(static_cast<long>(o.wait * 1000)));
    std::printf("%d queued records written; %s\n", waiting - keeper.Behind(),
                records::RecordsBehindText(keeper.Behind()).c_str());
    // 1 tells a script that the wait ended with records unwritten, while 2 above means that the
    // settings could not be read.
    return written ? 0 : 1;
}

// Runs one action and returns its exit code: 2 for a failure on the way, 0 otherwise, also when no
// record matches. Flush branches off first because it has codes of its own and needs no query; the
// other actions work on the same filtered list.
int RunRecords(const RecordsOptions& o, const std::string& action)
{
    if (action == "flush")
        return FlushQueue(o);
    std::string error;
    const std::optional<std::vector<records::JobRecord>> list = LoadRecords(o, error);
    if (!list) {
        std::fprintf(stderr, "velmira-cli records: %s\n", error.c_str());
        return 2;
    }
    if (action == "export" && !o.out.empty() && o.out != "-") {
        // Binary mode keeps the line ends exactly as WriteCsv writes them, on Windows too. A file
        // already there is replaced.
        std::ofstream file(o.out, std::ios::binary | std::ios::trunc);
        if (!records::WriteCsv(file, *list, o.columns, &error)) {
            std::fprintf(stderr, "velmira-cli records: %s\n", error.c_str());
            return 2;
        }
        // Closing flushes what is still buffered, so a disk that fills up on the last bytes shows
        // in the check below. Testing the stream before the close would miss that, and success is
        // announced only afterwards.
        file.close();
        if (!file) {
            std::fprintf(stderr, "velmira-cli records: cannot write %s\n", o.out.c_str());
            return 2;
        }
        std::printf("%zu records written to %s\n", list->size(), o.out.c_str());
    } else if (action == "export") {
        // No count is printed in this branch, since standard output carries the CSV itself and an
        // extra line would end up in it.
        if (!records::WriteCsv(std::cout, *list, o.columns, &error)) {
            std::fprintf(stderr, "velmira-cli records: %s\n", error.c_str());
            return 2;
        }
    } else if (action == "list") {
        PrintList(*list);
    } else if (action == "summary") {
        std::fputs(records::YieldTable(records::SummariseYield(*list)).c_str(), stdout);
    } else if (action == "chart") {
        // The option check lets only four words through, so the last branch stands for "time",
        // which is also the default.
        const records::ChartBars by = o.by == "slot"      ? records::ChartBars::Slot
                                      : o.by == "station" ? records::ChartBars::Station
                                      : o.by == "flash"   ? records::ChartBars::Flash
                                                          : records::ChartBars::Time;
        if (!records::SaveYieldChart(*list, o.out, &error, by)) {
            std::fprintf(stderr, "velmira-cli records: %s\n", error.c_str());
            return 2;
        }
        std::printf("chart of %zu records written to %s\n", list->size(), o.out.c_str());
    }
    return 0;
}

// Binds the options to the fields of o by reference, so o must live until the command line is
// parsed. With filters off, only --workdir and --set are added, which is all that flush shares
// with the others.
void AddOptions(CLI::App& command, RecordsOptions& o, bool filters)
{
    command.add_option("--workdir", o.workdir, "Working folder of the station (its MP.INI names the database)")
        ->capture_default_str();
    command.add_option("--set", o.sets, "Override a key of MP.INI (SECTION/Key=Value, e.g. RECORDS/Database=...)");
    if (!filters)
        return;
    command.add_option("--date", o.date, "Only jobs started on this local day (YYYY-MM-DD)");
    command.add_option("--from", o.from, "Only jobs started on or after this local day (YYYY-MM-DD)");
    command.add_option("--to", o.to, "Only jobs started on or before this local day (YYYY-MM-DD)");
    command.add_option("--station", o.station, "Only this station's jobs");
    command.add_option("--flash", o.flash, "Only this flash (catalogue name or flash ID)");
    command.add_option("--serial", o.serial, "Only the disk with this serial number");
    command.add_option("--verdict", o.verdict, "Only passed or failed jobs")->check(CLI::IsMember({"pass", "fail"}));
    command.add_option("--limit", o.limit, "At most this many records (the oldest first)")->check(CLI::Range(0, 1 << 30));
}

} // namespace

void RegisterRecordsCommand(CLI::App& app)
{
    auto* records = app.add_subcommand("records", "The production records: list, export CSV, yield summary, chart");
    records->require_subcommand(1);
    struct Action {
        const char* name;
        const char* help;
    };
    // The names do double duty: they are the words typed by the user and the strings RunRecords
    // compares. A new entry needs its branch there too, or the command would load the records,
    // print nothing and return 0.
    static const Action actions[] = {
        {"list", "List the records that match"},
        {"export", "Write the records that match as CSV (--out FILE, or standard output)"},
        {"summary", "Yield by day, flash and mode, with the bins of the disks that passed"},
        {"flush", "Write the records queued in the working folder to the database (--wait SECONDS)"},
        {"chart", "Draw yield and bins by time, slot, station or flash as a PNG image (--out FILE.png)"},
    };
    for (const Action& a : actions) {
        // Each action gets its own object, as the same option names are bound once per subcommand
        // and their values and defaults must not mix.
        auto options = std::make_shared<RecordsOptions>();
        auto* command = records->add_subcommand(a.name, a.help);
        AddOptions(*command, *options, std::string(a.name) != "flush");
        if (std::string(a.name) == "export")
        {
            command->add_option("--out", options->out, "The CSV file (\"-\" or absent: standard output)");
            // The delimiter splits one argument into several names, so "a,b" gives two columns in
            // that order. Left out, the vector stays empty and is handed to WriteCsv that way.
            command->add_option("--columns", options->columns, "Only these columns, in this order (comma-separated)")
                ->delimiter(',');
        }
        if (std::string(a.name) == "flush")
            command->add_option("--wait", options->wait, "Give up after this many seconds")
                ->capture_default_str()
                ->check(FiniteNumber(0, 3600));
        if (std::string(a.name) == "chart") {
            command->add_option("--out", options->out, "The image file (.png)")->required();
            command->add_option("--by", options->by, "One bar per stretch of time, slot, station or flash")
                ->check(CLI::IsMember({"time", "slot", "station", "flash"}))
                ->capture_default_str();
        }
        // The callback runs during parsing, long after this loop has ended, so it holds its own
        // copy of the name and shares ownership of the options.
        const std::string action = a.name;
        command->callback([options, action] { SetExitCode(RunRecords(*options, action)); });
    }
}

} // namespace velmira::cli
