// velmira-cli fat-image: builds the FAT volume the station would write to a unit of
// --sectors sectors (with --label and an optional --folder copied into it) and saves it
// as OUT.img, a file standing for the whole unit (sparse beyond the written sectors),
// for inspection with fsck.fat or mtools (the partition starts at byte 32256).

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "disk/unit_image_file.h"
#include "disk/volume_builder.h"

namespace velmira::cli {

namespace {

struct FatImageOptions {
    uint32_t sectors = 0;
    std::string label;
    std::string folder;
    std::string output;
};

const char* WidthName(FatType type)
{
    switch (type) {
    case FatType::Fat12:
        return "FAT12";
    case FatType::Fat16:
        return "FAT16";
    case FatType::Fat32:
        return "FAT32";
    }
    return "FAT";
}

// 0: image written; 1: written, but the folder was not copied completely; 2: nothing written.
int BuildImage(const FatImageOptions& o)
{
    if (o.sectors < VolumeBuilder::kMinimumSectors) {
        std::fprintf(stderr, "velmira-cli: --sectors %u is below one cylinder (%u sectors)\n", o.sectors,
                     VolumeBuilder::kMinimumSectors);
        return 2;
    }
    std::error_code ec;
    if (!o.folder.empty() && !std::filesystem::is_directory(o.folder, ec)) {
        std::fprintf(stderr, "velmira-cli: copy folder %s does not exist\n", o.folder.c_str());
        return 2;
    }
    auto builder = VolumeBuilder::Create(o.sectors, o.label);
    builder->SetLogSink([](const std::string& line) {
        std::string text = line;
        if (text.ends_with("\r\n"))
            text.replace(text.size() - 2, 2, "\n");
        std::fputs(text.c_str(), stderr);
    });
    const bool copied = o.folder.empty() || builder->CopyFolder(o.folder);
    builder->Finish();
    std::string error;
    if (!SaveUnitImage(*builder, o.output, &error)) {
        std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
        return 2;
    }

    const FatVolume& v = builder->Volume();
    const std::string label = v.Label().empty() ? "(none)" : v.Label();
    std::printf("%s volume, label %s: unit of %u sectors, partition at sector %u, %u sectors\n", WidthName(v.Type()),
                label.c_str(), v.TotalSectors(), v.PartitionStart(), v.PartitionSectors());
    std::printf("%u sectors per cluster, %u clusters, %u sectors per FAT\n", v.SectorsPerCluster(),
                v.Layout().DataClusters, v.SectorsPerFat());
    std::printf("the station writes %llu bytes (%llu sectors from sector 0)\n",
                static_cast<unsigned long long>(builder->ImageBytes()),
                static_cast<unsigned long long>(builder->ImageBytes() / kSectorBytes));
    std::printf("%s: the whole unit; mtools: -i %s@@%u\n", o.output.c_str(), o.output.c_str(),
                v.PartitionStart() * kSectorBytes);
    if (!copied) {
        std::fprintf(stderr, "velmira-cli: the folder was not copied completely (copy error %d)\n",
                     builder->CopyError());
        return 1;
    }
    return 0;
}

} // namespace

void RegisterFatImageCommand(CLI::App& app)
{
    auto options = std::make_shared<FatImageOptions>();
    auto* cmd = app.add_subcommand("fat-image", "Build the FAT volume the station writes to a unit and save it as a file");
    cmd->add_option("--sectors", options->sectors, "Size of the unit in 512-byte sectors")->required();
    cmd->add_option("--label", options->label, "Volume label (the first 11 characters are used)");
    cmd->add_option("--folder", options->folder, "Folder of this PC to copy into the volume");
    cmd->add_option("OUT", options->output, "Image file to write")->required();
    cmd->callback([options] { SetExitCode(BuildImage(*options)); });
}

} // namespace velmira::cli
