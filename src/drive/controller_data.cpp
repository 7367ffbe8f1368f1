/*
 * Reads the controller maker's files into one ControllerData object per folder and keeps it for
 * the rest of the process. A constant table gives each file's name and exact size, and the numeric
 * value of a MakerFile serves both as its row there and as its slot in the image and problem
 * arrays. Load fills exactly one of the two slots for each file, so after it an empty image comes
 * with a reason. SharedControllerData puts a locked map in front of Load, and what it hands out is
 * read-only.
 */
#include "drive/controller_data.h"

#include <fstream>
#include <map>
#include <mutex>

#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr std::array<MakerFileInfo, kMakerFileCount> kFiles{{
    {MakerFile::ForceCE, "routine-force-ce.bin", 16},
    {MakerFile::PageSizeProbe, "routine-page-probe.bin", 96},
    {MakerFile::EraseReadA4, "routine-erase-read-a4.bin", 0x410},
    {MakerFile::EraseReadA6, "routine-erase-read-a6.bin", 0x4A0},
    {MakerFile::ProgramA4, "routine-program-a4.bin", 1152},
    {MakerFile::ProgramA6, "routine-program-a6.bin", 1168},
    {MakerFile::BlockTestA4, "routine-block-test-a4.bin", 864},
    {MakerFile::BlockTestA6, "routine-block-test-a6.bin", 864},
    {MakerFile::LastReadAddress, "routine-last-read-address.bin", 27},
    {MakerFile::FirmwareA1, "firmware-a1.bin", 32768},
    {MakerFile::FirmwareA2, "firmware-a2.bin", 32768},
    {MakerFile::FirmwareA4, "firmware-a4.bin", 32768},
    {MakerFile::FirmwareA6, "firmware-a6.bin", 32768},
    {MakerFile::PatchImA2A4At5000, "patch-im-a2a4-5000.bin", 16},
    {MakerFile::PatchImA2A4At57F0, "patch-im-a2a4-57f0.bin", 144},
    {MakerFile::PatchImA6At5000, "patch-im-a6-5000.bin", 16},
    {MakerFile::PatchImA6At5CA0, "patch-im-a6-5ca0.bin", 144},
    {MakerFile::PatchNewIdA6At4000, "patch-newid-a6-4000.bin", 16},
    {MakerFile::PatchNewIdA6At4640, "patch-newid-a6-4640.bin", 96},
    {MakerFile::PatchForceCEA6At4010, "patch-forcece-a6-4010.bin", 16},
}};

constexpr std::size_t IndexOf(MakerFile file) { return static_cast<std::size_t>(file); }

// Lookups index the table by enum value, so a row out of place would pair a file with another
// one's name and size. A row left out is caught too: it is zero-filled, thus names ForceCE, and
// value 0 fits only the first position.
constexpr bool TableInEnumOrder()
{
    for (std::size_t i = 0; i < kFiles.size(); ++i)
        if (IndexOf(kFiles[i].file) != i)
            return false;
    return true;
}
static_assert(TableInEnumOrder(), "the file table follows the order of MakerFile");

} // namespace

std::span<const MakerFileInfo, kMakerFileCount> MakerFiles() { return kFiles; }

const MakerFileInfo& MakerFileOf(MakerFile file) { return kFiles[IndexOf(file)]; }

std::shared_ptr<const ControllerData> ControllerData::Load(const std::filesystem::path& folder)
{
    auto data = std::make_shared<ControllerData>();
    data->folder_ = folder;
    for (const MakerFileInfo& info : kFiles) {
        const std::size_t i = IndexOf(info.file);
        const std::filesystem::path path = folder / info.fileName;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            data->problems_[i] = StrPrintf("%s is missing", info.fileName);
            continue;
        }
        // A 15-byte routine-force-ce.bin stops here with "routine-force-ce.bin has 15 bytes, 16
        // expected", and its image stays empty.
        if (size != info.size) {
            data->problems_[i] =
                StrPrintf("%s has %ju bytes, %zu expected", info.fileName, static_cast<uintmax_t>(size), info.size);
            continue;
        }
        std::vector<uint8_t> bytes(info.size);
        std::ifstream in(path, std::ios::binary);
        // A read that ends early makes the stream fail, so a partly filled buffer is never stored
        // as an image.
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            data->problems_[i] = StrPrintf("%s cannot be read", info.fileName);
            continue;
        }
        data->images_[i] = std::move(bytes);
    }
    return data;
}

// The span points into this object's own storage, so the caller must keep the object alive while
// using it.
std::span<const uint8_t> ControllerData::Image(MakerFile file) const { return images_[IndexOf(file)]; }

const std::string& ControllerData::Problem(MakerFile file) const { return problems_[IndexOf(file)]; }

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
    // The canonical form lets different spellings of one folder, such as a relative and an
    // absolute path, share one entry.
    std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        key = folder.lexically_normal();
    // Held during Load as well, so a second thread waits for the finished object instead of
    // reading the files again.
    std::lock_guard lock(mutex);
    auto& slot = loaded[key];
    // An object with problems is kept too, so files put into the folder later are not picked up by
    // this process.
    if (!slot)
        slot = ControllerData::Load(folder);
    return slot;
}

} // namespace velmira
