// velmira-cli sim ...: simulated disk files and the synthetic controller code.
//   sim create MODEL FILE     a new disk file from a model (a name in data/sim, or an .ini file)
//   sim inspect FILE          what the disk holds
//   sim export FILE OUT.img   each unit of the disk as a host reads it (OUT-lun<n>.img when several)
//   sim export --partition FILE OUT.img   the FAT partition of the first removable-disk unit alone
//   sim pages FILE OUT --ce N --block B --pages A[-Z]
//                             raw flash pages with their spare areas
//   sim images DIR            the synthetic controller code of data/controller
//   sim usb FILE...           the disks as USB devices of this machine (sim_usb_command.cpp)

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "config/station_setup.h"
#include "sim/controller_images.h"
#include "sim/disk_report.h"
#include "sim/sim_disk.h"
#include "sim/sim_model_file.h"

namespace velmira::cli {

namespace {

// The returned 1 goes unused in the callbacks below: they hand the failure to SetExitCode and
// leave with "return void(Fail(...))", which reports and ends a void callback in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "velmira-cli: %s\n", message.c_str());
    SetExitCode(1);
    return 1;
}

// The parser keeps references to the option fields and fills them after this function has
// returned. The fields therefore live in a shared Options whose ownership the callback captures,
// and the other commands here do the same.
void AddCreateCommand(CLI::App& sim)
{
    struct Options {
        std::string model, file, models;
        // -1 means that no seed was given. NonNegativeNumber refuses a typed -1, so the two cases
        // cannot be confused and --seed 0 is a real seed.
        long long seed = -1;
        bool force = false;
    };
    auto o = std::make_shared<Options>();
    auto* create = sim.add_subcommand("create", "Make a new simulated disk file from a model");
    create->add_option("MODEL", o->model, "Model name (a file of data/sim without .ini) or a model .ini file")
        ->required();
    create->add_option("FILE", o->file, "Disk file to write")->required();
    create->add_option("--models", o->models, "Folder of model files (default: data/sim of this build)");
    create->add_option("--seed", o->seed, "Seed instead of the model's")->check(CLI::NonNegativeNumber);
    create->add_flag("--force", o->force, "Replace an existing disk file");
    create->callback([o] {
        std::string error;
        std::optional<sim::SimDiskModel> model;
        std::error_code ec;
        // An existing file wins over a model name, so a file in the working directory named like a
        // model is loaded instead of it. With ec given, a path that cannot be examined counts as
        // no file instead of throwing, and the text is then looked up as a name.
        if (std::filesystem::is_regular_file(o->model, ec))
            model = sim::LoadModelFile(o->model, &error);
        else
            model = sim::FindModel(o->models.empty() ? DefaultDataDir() / "sim" : std::filesystem::path(o->models),
                                   o->model, &error);
        // Both ways of finding the model report through the same error text, so one check serves
        // them.
        if (!model)
            return void(Fail(error));
        if (o->seed >= 0)
            model->seed = static_cast<uint64_t>(o->seed);
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing and needs --force. The check comes before Create, so a refused name costs no
        // disk building.
        if (std::filesystem::exists(std::filesystem::symlink_status(o->file, ec)) && !o->force)
            return void(Fail(o->file + " exists (use --force to replace it)"));
        auto disk = sim::SimDisk::Create(*model, &error);
        if (!disk)
            return void(Fail("model " + model->name + ": " + error));
        if (!disk->Save(o->file, &error))
            return void(Fail(error));
        // 2048 sectors of 512 bytes make one MB, and the division drops the remainder: 256000
        // sectors print as 125 MB, 4095 as 1 MB.
        std::printf("%s: %s, %u MB logical\n", o->file.c_str(), model->name.c_str(), disk->LogicalSectors() / 2048);
    });
}

void AddInspectCommand(CLI::App& sim)
{
    auto file = std::make_shared<std::string>();
    auto* inspect = sim.add_subcommand("inspect", "Show what a simulated disk file holds");
    inspect->add_option("FILE", *file, "Disk file")->required();
    inspect->callback([file] {
        std::string error;
        auto disk = sim::SimDisk::Load(*file, &error);
        if (!disk)
            return void(Fail(error));
        // The report is written as plain data, not as a format string, so a % in it comes out
        // unchanged.
        std::fputs(sim::InspectDisk(*disk).c_str(), stdout);
    });
}

void AddExportCommand(CLI::App& sim)
{
    struct Options {
        std::string file, out;
        bool partition = false;
    };
    auto o = std::make_shared<Options>();
    auto* exp = sim.add_subcommand("export", "Write each unit of a disk file as an image file");
    exp->add_option("FILE", o->file, "Disk file")->required();
    exp->add_option("OUT", o->out, "Image file to write (OUT.img)")->required();
    exp->add_flag("--partition", o->partition,
                  "Write only the FAT partition of the first removable-disk unit (what fsck.fat and mtools take)");
    exp->callback([o] {
        std::string error;
        auto disk = sim::SimDisk::Load(o->file, &error);
        if (!disk)
            return void(Fail(error));
        // This branch writes one image under exactly the given name and returns, so the per-unit
        // export below does not run as well.
        if (o->partition) {
            sim::ExportedUnit part;
            if (!sim::ExportFirstPartition(*disk, o->out, part, &error))
                return void(Fail(error));
            std::printf("%s: %u sectors, %s\n", o->out.c_str(), part.sectors, part.what.c_str());
            return;
        }
        std::vector<sim::ExportedUnit> units;
        if (!sim::ExportUnits(*disk, o->out, units, &error))
            return void(Fail(error));
        // A single unit is reported under OUT as typed, with the format of the disk. With several,
        // each line takes its name from the unit, because the files written are then not called
        // OUT.
        if (units.size() == 1)
            std::printf("%s: %u sectors, %s\n", o->out.c_str(), units[0].sectors,
                        sim::DescribeFormat(*disk).c_str());
        else
            for (const sim::ExportedUnit& unit : units)
                std::printf("%s: %s, %u sectors\n", unit.file.c_str(), unit.what.c_str(), unit.sectors);
    });
}

void AddPagesCommand(CLI::App& sim)
{
    struct Options {
        // The default "0" goes through the same parsing as typed text and selects the first page
        // alone.
        std::string file, out, pages = "0";
        uint32_t ce = 0, block = 0;
    };
    auto o = std::make_shared<Options>();
    auto* pages = sim.add_subcommand("pages", "Write raw flash pages with their spare areas to a file");
    pages->add_option("FILE", o->file, "Disk file")->required();
    pages->add_option("OUT", o->out, "File to write: per page its data bytes, then 16 spare bytes per sector")
        ->required();
    pages->add_option("--ce", o->ce, "Chip enable (default 0)");
    pages->add_option("--block", o->block, "Block within the chip enable")->required();
    pages->add_option("--pages", o->pages, "Page or range of pages, e.g. 0 or 0-3 (default 0)");
    pages->callback([o] {
        uint32_t first = 0, last = 0;
        char dash = 0;
        // The count of converted fields tells the forms apart: "5" gives 1, "0-3" gives 3, "0-"
        // gives 2 and an empty text gives a negative count. The last two are refused below.
        const int n = std::sscanf(o->pages.c_str(), "%u%c%u", &first, &dash, &last);
        // A lone page becomes a range of one, so "5" exports pages 5-5.
        if (n == 1)
            last = first;
        else if (n != 3 || dash != '-')
            return void(Fail("--pages takes a page or a range such as 0-3, not " + o->pages));
        std::string error;
        auto disk = sim::SimDisk::Load(o->file, &error);
        if (!disk)
            return void(Fail(error));
        if (!sim::ExportRawPages(*disk, o->ce, o->block, first, last, o->out, &error))
            return void(Fail(error));
        std::printf("%s: chip enable %u, block %u, pages %u-%u\n", o->out.c_str(), o->ce, o->block, first, last);
    });
}

void AddImagesCommand(CLI::App& sim)
{
    auto dir = std::make_shared<std::string>();
    auto* images = sim.add_subcommand("images", "Write the synthetic controller code files (data/controller/) into DIR");
    images->add_option("DIR", *dir, "Target folder (created when missing)")->required();
    images->callback([dir] {
        std::string error;
        if (!sim::WriteSyntheticImages(*dir, &error))
            return void(Fail(error));
        // Printed only after the write succeeded. The lines come from the built-in table of
        // images, not from reading DIR back.
        for (const auto& image : sim::ControllerImages())
            std::printf("%-30s %6u  %s\n", image.file, image.size, image.use);
    });
}

} // namespace

void RegisterSimCommand(CLI::App& app)
{
    auto* sim = app.add_subcommand("sim", "Simulated disks: create, inspect and export disk files");
    // Exactly one subcommand has to follow, so a bare "sim" is a usage error instead of a run that
    // does nothing.
    sim->require_subcommand(1);
    AddCreateCommand(*sim);
    AddPagesCommand(*sim);
    AddInspectCommand(*sim);
    AddExportCommand(*sim);
    AddImagesCommand(*sim);
#ifdef __linux__
    // Registered on Linux alone, because serving disks over USB rests on configfs and FunctionFS,
    // which are parts of that kernel.
    AddSimUsbCommand(*sim);
#endif
}

} // namespace velmira::cli
