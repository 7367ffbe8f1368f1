#include "records/records_setup.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace velmira::records {

namespace {

constexpr std::size_t kValueChars = 1024;

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "station";
    return name;
}

// The line's counter on the server, over a connection of its own (serial numbers are
// taken on the job threads, one at a time under the serial source's lock).
class StoreSerialCounter final : public SharedSerialCounter {
public:
    explicit StoreSerialCounter(RecordsConfig config) : config_(std::move(config)), open_(MakeStoreOpener(config_)) {}

    std::optional<uint32_t> Take(uint32_t floor, std::string& error) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection found broken is opened once more: a take the server did but could
        // not answer only skips a number, it never gives one twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!store_)
                store_ = open_(&error);
            if (!store_)
                return std::nullopt;
            if (const std::optional<uint32_t> value = store_->TakeCounter(config_.line, floor, &error))
                return value;
            store_.reset();
        }
        return std::nullopt;
    }

private:
    RecordsConfig config_;
    StoreOpener open_;
    std::mutex mutex_;
    std::unique_ptr<RecordStore> store_;
};

} // namespace

RecordsConfig ReadRecordsConfig(const IniDocument& stationFile, const std::filesystem::path& workDir)
{
    RecordsConfig config;
    config.database = stationFile.GetString(kRecordsSection, "Database", "", kValueChars);
    config.station = stationFile.GetString(kRecordsSection, "Station", "", kValueChars);
    if (config.station.empty())
        config.station = HostName();
    const std::string line = stationFile.GetString(kRecordsSection, "Line", "", kValueChars);
    if (!line.empty())
        config.line = line;
    std::filesystem::path file = stationFile.GetString(kRecordsSection, "SqliteFile", kDefaultSqliteFile, kValueChars);
    if (file.empty())
        file = kDefaultSqliteFile;
    config.sqliteFile = file.is_absolute() ? file : workDir / file;
    return config;
}

StoreOpener MakeStoreOpener(const RecordsConfig& config)
{
    if (config.Shared())
        return [conninfo = config.database](std::string* error) {
            return RecordStore::Open(OpenPostgres(conninfo, error), error);
        };
    return [file = config.sqliteFile](std::string* error) { return RecordStore::Open(OpenSqlite(file, error), error); };
}

std::shared_ptr<SharedSerialCounter> MakeSharedCounter(const RecordsConfig& config)
{
    if (!config.Shared())
        return nullptr;
    return std::make_shared<StoreSerialCounter>(config);
}

} // namespace velmira::records
