#pragma once
// The independent judges of the images the builder makes: dosfstools (fsck.fat) and
// mtools (mdir, mcopy), run as child processes on image files in a test's folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/volume_builder.h"

namespace velmira::test {

// The full path of a program found on PATH (or in /usr/sbin, /sbin), empty when missing.
std::string FindTool(const std::string& name);
// Empty when fsck.fat, mdir and mcopy are all there, else a message naming what is missing.
std::string MissingFatTools();

struct ToolRun {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr together
};

// Runs argv[0] (looked up on PATH) with a UTF-8 locale and no user mtools settings.
ToolRun RunTool(const std::vector<std::string>& argv);

// A fresh empty folder for one test, removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes the finished image as the unit would hold it: the image's sectors, the rest of
// the unit (up to the unit's size) a sparse hole.
void WriteUnitFile(const VolumeBuilder& builder, const std::filesystem::path& file);
// Writes only the partition (from sector 63, PartitionSectors long, sparse), for fsck.fat.
void WritePartitionFile(const VolumeBuilder& builder, const std::filesystem::path& file);

// fsck.fat -n on the partition of the builder's finished image.
ToolRun CheckWithFsck(const VolumeBuilder& builder, const std::filesystem::path& folder);

// "IMAGE@@OFFSET" for mtools' -i, the offset being the partition's first byte.
std::string MtoolsImage(const std::filesystem::path& unitFile);

// Writes a file with the given bytes (and creates its folders).
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& file);

} // namespace velmira::test
