#pragma once
// Builds the complete contents of one disk unit in memory: a master boot record with
// one partition from sector 63, a FAT12/16/32 volume in it (width chosen by size, not
// bootable) with the given label, and optionally a folder of this PC copied into it.
// The disk-layout step then writes the image to the unit with plain sector writes (the
// copied files' bytes are read from the PC folder as the walk reaches them):
//
//   auto builder = VolumeBuilder::Create(sectors, label);
//   if (!builder->CopyFolder(folder))       // optional
//       fail with builder->CopyError();
//   builder->Finish();
//   if (!builder->ForEachRun(128, [&](uint32_t sector, uint32_t count, const uint8_t* bytes) {
//           return WriteUnitSectors(unitStart + sector, count, bytes);   // ImageBytes() / 512 in all
//       }))
//       fail with builder->CopyError() when set (a source file went unreadable), else the write's code;
//
// A builder belongs to one job thread; it is never shared.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "disk/fat_volume.h"
#include "disk/sector_image.h"

namespace velmira {

// CopyError values.
inline constexpr int kCopyErrorAttributes = 35;  // a source's attributes could not be read
inline constexpr int kCopyErrorAddEntry = 36;    // an entry could not be added
inline constexpr int kCopyErrorRead = 37;        // a source file or folder could not be read

class VolumeBuilder {
public:
    // The smallest unit: one cylinder of 32 heads x 63 sectors.
    static constexpr uint32_t kMinimumSectors = kCylinderSectors;

    // A builder for a unit of totalSectors 512-byte sectors labelled with the first 11
    // characters of label (none when empty). Null when the unit is smaller than
    // kMinimumSectors.
    static std::unique_ptr<VolumeBuilder> Create(uint32_t totalSectors, std::string_view label);
    ~VolumeBuilder();
    VolumeBuilder(const VolumeBuilder&) = delete;
    VolumeBuilder& operator=(const VolumeBuilder&) = delete;

    FatVolume& Volume() { return *volume_; }
    const FatVolume& Volume() const { return *volume_; }

    // Lines for the job log ("\r\n"-terminated): skipped links and files, copy failures.
    using LogSink = std::function<void(const std::string& line)>;
    void SetLogSink(LogSink sink) { log_ = std::move(sink); }

    // Copies every file and sub-folder of the PC folder `path` into the root directory:
    // each folder's files first, then its sub-folders depth first, entries in name order.
    // A symbolic link is copied as its target when that is a regular file or a folder
    // inside `path`, and skipped otherwise; other special files are skipped. False when
    // `path` is not a folder or anything could not be copied; CopyError then holds the
    // code of the first failure and the log names every one. The copy goes on after a
    // failure, and what could not be copied leaves nothing behind.
    bool CopyFolder(const std::filesystem::path& path);
    // The code of the first copy failure, 0 for none. A copied file is read again when
    // the image is walked (ForEachRun); one that can no longer be read then makes the
    // walk fail and this kCopyErrorRead.
    int CopyError() const;

    // Writes the FAT copies into the image when they changed; the image is then complete.
    const SectorImage& Finish();
    // Bytes to write to the unit: the highest written sector rounded up to 4 sectors.
    uint64_t ImageBytes() const { return volume_->Image().UsedBytes(); }
    // Walks the image to write, sector 0 first (see SectorImage::ForEachRun). Call Finish
    // first. The copied files' bytes are read from the PC folder during the walk, so the
    // image holds only the file system's own sectors; a file that cannot be read stops
    // the walk with false, is logged as a copy error and sets CopyError.
    bool ForEachRun(uint32_t maxSectors, const SectorImage::RunVisitor& visit) const;

private:
    explicit VolumeBuilder(std::unique_ptr<FatVolume> volume) : volume_(std::move(volume)) {}

    class FolderCopy;
    std::unique_ptr<FatVolume> volume_;
    int copyError_ = 0;
    LogSink log_;
};

} // namespace velmira
