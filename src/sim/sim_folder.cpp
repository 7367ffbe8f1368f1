#include "sim/sim_folder.h"

#include <algorithm>

#include "platform/log_format.h"
#include "sim/sim_model_file.h"

namespace velmira::sim {

std::optional<std::vector<SimFolderDisk>> OpenSimFolder(const std::filesystem::path& dir, SimBus& bus,
                                                        const SimDiskModel& model, int createCount,
                                                        std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::vector<SimFolderDisk>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        return fail("cannot use the folder " + dir.string());

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == kDiskFileExtension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.size() > static_cast<std::size_t>(SimBus::kMaxPort))
        return fail(StrPrintf("%s holds %zu disk files, more than the %d ports", dir.string().c_str(), files.size(),
                              SimBus::kMaxPort));

    std::vector<SimFolderDisk> disks;
    std::string why;
    if (files.empty()) {
        for (int i = 0; i < createCount && i < SimBus::kMaxPort; ++i) {
            SimDiskModel m = model;
            m.seed = model.seed + static_cast<uint64_t>(i);
            auto disk = SimDisk::Create(m, &why);
            if (!disk)
                return fail("the model " + model.name + " cannot be made: " + why);
            const auto file = dir / StrPrintf("disk-%02d%s", i + 1, kDiskFileExtension);
            if (!disk->Save(file, &why))
                return fail(why);
            disks.push_back({file, std::move(disk), i + 1});
        }
    } else {
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto disk = SimDisk::Load(files[i], &why);
            if (!disk)
                return fail(why);
            disks.push_back({files[i], std::move(disk), static_cast<int>(i) + 1});
        }
    }
    for (const auto& d : disks)
        if (bus.DiskAt(d.port))
            return fail(StrPrintf("port %d of the bus is taken", d.port));
    for (const auto& d : disks)
        bus.Plug(d.port, d.disk);
    return disks;
}

bool SaveSimFolder(const std::vector<SimFolderDisk>& disks, std::string* error)
{
    bool ok = true;
    for (const auto& d : disks) {
        std::string why;
        if (!d.disk->Save(d.file, &why)) {
            if (error && ok)
                *error = why;
            ok = false;
        }
    }
    return ok;
}

SimDiskModel FolderDefaultModel(const std::filesystem::path& dataDir)
{
    if (auto m = LoadModelFile(dataDir / "sim" / "samsung-slc-1g.ini", nullptr))
        return *m;
    return DefaultModel();
}

bool PlugFolderAsItIs(const std::filesystem::path& dir, SimBus& bus, int maxModels, std::string* error)
{
    const auto disks = OpenSimFolder(dir, bus, DefaultModel(), 0, error);
    if (!disks)
        return false;
    if (!disks->empty())
        return true;
    const auto files = ModelFilesIn(dir);
    if (files.empty()) {
        *error = std::string("no disk files (*") + kDiskFileExtension + ") or disk models (*.ini) in " + dir.string();
        return false;
    }
    if (files.size() > static_cast<std::size_t>(maxModels)) {
        *error = std::to_string(files.size()) + " disk models in " + dir.string() + ", at most " +
                 std::to_string(maxModels) + " fit the station";
        return false;
    }
    int port = 1;
    for (const auto& file : files) {
        auto loaded = LoadModelFile(file, error);
        if (!loaded)
            return false;
        bus.Plug(port++, std::make_shared<SimDisk>(*loaded));
    }
    return true;
}

} // namespace velmira::sim
