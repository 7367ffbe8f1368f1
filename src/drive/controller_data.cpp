#include "drive/controller_data.h"

#include <fstream>
#include <map>
#include <mutex>

#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr std::array<RoutineFile, kRoutineCount> kFiles{{
    {Routine::ForceCE, "force_ce.bin", 16},
    {Routine::PageSizeProbe, "page_size_probe.bin", 96},
    {Routine::EraseReadA4, "erase_read_a4.bin", 0x410},
    {Routine::EraseReadA6, "erase_read_a6.bin", 0x4A0},
    {Routine::SectorAddress, "sector_address.bin", 27},
}};

std::size_t IndexOf(Routine routine) { return static_cast<std::size_t>(routine); }

} // namespace

std::span<const RoutineFile, kRoutineCount> RoutineFiles() { return kFiles; }

const RoutineFile& RoutineFileOf(Routine routine) { return kFiles[IndexOf(routine)]; }

std::shared_ptr<const ControllerData> ControllerData::Load(const std::filesystem::path& folder)
{
    auto data = std::make_shared<ControllerData>();
    data->folder_ = folder;
    for (const RoutineFile& file : kFiles) {
        const std::size_t i = IndexOf(file.routine);
        const std::filesystem::path path = folder / file.fileName;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            data->problems_[i] = StrPrintf("%s is missing", file.fileName);
            continue;
        }
        if (size != file.size) {
            data->problems_[i] =
                StrPrintf("%s has %ju bytes, %zu expected", file.fileName, static_cast<uintmax_t>(size), file.size);
            continue;
        }
        std::vector<uint8_t> bytes(file.size);
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            data->problems_[i] = StrPrintf("%s cannot be read", file.fileName);
            continue;
        }
        data->images_[i] = std::move(bytes);
    }
    return data;
}

std::span<const uint8_t> ControllerData::Image(Routine routine) const { return images_[IndexOf(routine)]; }

const std::string& ControllerData::Problem(Routine routine) const { return problems_[IndexOf(routine)]; }

std::vector<std::string> ControllerData::Problems() const
{
    std::vector<std::string> out;
    for (const auto& p : problems_)
        if (!p.empty())
            out.push_back(p);
    return out;
}

std::shared_ptr<const ControllerData> SharedControllerData(const std::filesystem::path& folder)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const ControllerData>> loaded;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        key = folder.lexically_normal();
    std::lock_guard lock(mutex);
    auto& slot = loaded[key];
    if (!slot)
        slot = ControllerData::Load(folder);
    return slot;
}

} // namespace velmira
