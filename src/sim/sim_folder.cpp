#include "sim/sim_folder.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <future>

#include "platform/log_format.h"
#include "sim/sim_model_file.h"

namespace velmira::sim {

namespace {

// A new folder's disks are saved into kPartFolder, which is renamed to kDoneFolder once
// every disk is in it; then they move up into the folder. A start finds either no disks,
// a part folder (dropped), or a done folder (its moves are finished), never a part set.
constexpr const char* kPartFolder = ".new-disks.part";
constexpr const char* kDoneFolder = ".new-disks";

bool IsDiskFile(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    return entry.path().extension() == kDiskFileExtension && entry.is_regular_file(ec);
}

// Moves the disks of a done folder up and removes it.
bool MoveNewDisksUp(const std::filesystem::path& dir, std::string* why)
{
    const std::filesystem::path done = dir / kDoneFolder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(done, ec)) {
        if (!IsDiskFile(entry))
            continue;
        std::filesystem::rename(entry.path(), dir / entry.path().filename(), ec);
        if (ec) {
            *why = "cannot move " + entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    if (ec) {
        *why = "cannot read " + done.string() + ": " + ec.message();
        return false;
    }
    std::filesystem::remove_all(done, ec);
    return true;
}

// Whatever a start that was cut short left: a part-made set is dropped, a finished one
// moved into place, and the temporary file of a save whose process is gone removed
// ("<file>.tmp-<pid>-<n>").
bool FinishInterruptedWrites(const std::filesystem::path& dir, std::string* why)
{
    std::error_code ec;
    std::filesystem::remove_all(dir / kPartFolder, ec);
    if (std::filesystem::is_directory(dir / kDoneFolder, ec) && !MoveNewDisksUp(dir, why))
        return false;
    const std::string marker = std::string(kDiskFileExtension) + ".tmp-";
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const auto at = name.rfind(marker);
        if (at == std::string::npos)
            continue;
        const char* first = name.data() + at + marker.size();
        int pid = 0;
        const auto [end, err] = std::from_chars(first, name.data() + name.size(), pid);
        if (err != std::errc() || end == first || *end != '-' || pid <= 0)
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), ec);
    }
    return true;
}

// Makes `count` disks from `model` into a new set of dir, whole or not at all.
std::optional<std::vector<SimFolderDisk>> CreateDisks(const std::filesystem::path& dir, const SimDiskModel& model,
                                                      int count, std::string* why)
{
    std::vector<SimFolderDisk> disks;
    if (count == 0)
        return disks;
    const std::filesystem::path part = dir / kPartFolder;
    std::error_code ec;
    std::filesystem::create_directory(part, ec);
    for (int i = 0; i < count && !ec; ++i) {
        SimDiskModel m = model;
        m.seed = model.seed + static_cast<uint64_t>(i);
        auto disk = SimDisk::Create(m, why);
        if (!disk) {
            *why = "the model " + model.name + " cannot be made: " + *why;
            break;
        }
        const std::string name = StrPrintf("disk-%02d%s", i + 1, kDiskFileExtension);
        if (!disk->Save(part / name, why))
            break;
        disks.push_back({dir / name, std::move(disk), i + 1});
    }
    if (!ec && static_cast<int>(disks.size()) == count)
        std::filesystem::rename(part, dir / kDoneFolder, ec);
    if (ec || static_cast<int>(disks.size()) != count) {
        if (ec)
            *why = "cannot make disks in " + dir.string() + ": " + ec.message();
        std::filesystem::remove_all(part, ec);
        return std::nullopt;
    }
    if (!MoveNewDisksUp(dir, why))
        return std::nullopt;
    return disks;
}

} // namespace

std::optional<std::vector<SimFolderDisk>> OpenSimFolder(const std::filesystem::path& dir, SimBus& bus,
                                                        const SimDiskModel& model, int createCount,
                                                        std::string* error)
{
    std::string why;
    auto fail = [&](const std::string& reason) -> std::optional<std::vector<SimFolderDisk>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec))
        return fail("cannot use the folder " + dir.string());
    if (!FinishInterruptedWrites(dir, &why))
        return fail(why);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != kDiskFileExtension)
            continue;
        if (!IsDiskFile(entry))  // a folder, a link to nothing or a link loop by a disk's name
            return fail(entry.path().string() + " is not a disk file");
        files.push_back(entry.path());
    }
    if (ec)
        return fail("cannot read the folder " + dir.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    if (files.size() > static_cast<std::size_t>(SimBus::kMaxPort))
        return fail(StrPrintf("%s holds %zu disk files, more than the %d ports", dir.string().c_str(), files.size(),
                              SimBus::kMaxPort));

    std::vector<SimFolderDisk> disks;
    if (files.empty()) {
        auto made = CreateDisks(dir, model, std::clamp(createCount, 0, SimBus::kMaxPort), &why);
        if (!made)
            return fail(why);
        disks = std::move(*made);
    } else {
        // Read in parallel, a thread per file; the first failure in file order is reported.
        struct Loaded {
            std::shared_ptr<SimDisk> disk;
            std::string why;
        };
        std::vector<std::future<Loaded>> loads;
        for (const auto& file : files)
            loads.push_back(std::async(std::launch::async, [&file] {
                Loaded l;
                l.disk = SimDisk::Load(file, &l.why);
                return l;
            }));
        std::vector<Loaded> loaded;
        for (auto& load : loads)
            loaded.push_back(load.get());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!loaded[i].disk)
                return fail(loaded[i].why);
            disks.push_back({files[i], std::move(loaded[i].disk), static_cast<int>(i) + 1});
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
    // Each disk is written by a thread of its own (a disk file is its whole flash, so
    // sixteen of them one after the other take longer than the production itself). The
    // first failure in folder order is the one reported.
    std::vector<std::future<std::string>> saves;
    saves.reserve(disks.size());
    for (const auto& d : disks)
        saves.push_back(std::async(std::launch::async, [&d] {
            std::string why;
            return d.disk->Save(d.file, &why) ? std::string() : (why.empty() ? "cannot save " + d.file.string() : why);
        }));
    bool ok = true;
    for (auto& save : saves) {
        const std::string why = save.get();
        if (!why.empty()) {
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
