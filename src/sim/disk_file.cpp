// Disk files: one simulated disk, whole, in a sparse and versioned binary file.
//
// Layout: the 8 bytes "VMSIMDSK", then sections (binary_io.h), each with its CRC-32:
//   "HEAD"  format version, the model as INI text (sim_model_file.h)
//   "CTRL"  controller state, logical-area size, counters
//   "NAND"  the flash's blocks and page states; "PAGE" runs of written flash pages
//   "LOGI"  runs of written 4 KB chunks of the plain logical area (the logical disk of
//           structures lives in the flash pages and is rebuilt at power-up)
//   "END "  empty: the file is complete
// A file that is short, damaged, of another version or of another geometry is refused
// with a reason; nothing is half loaded. Saving writes a temporary file beside the
// target, flushes it to the disk and renames it over the target.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "sim/binary_io.h"
#include "sim/sim_disk.h"
#include "sim/sim_model_file.h"

namespace velmira::sim {

namespace {

constexpr char kMagic[8] = {'V', 'M', 'S', 'I', 'M', 'D', 'S', 'K'};
// Version 2 adds the plain-area mark to "CTRL"; version 1 files are read with the mark
// taken from the flash (plain while it was never erased or programmed).
constexpr uint32_t kVersion = 2;
constexpr uint64_t kMaxSection = 256ull << 20;
constexpr std::size_t kLogicalRun = 512;

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A name beside the target that no other save of this process or another one uses.
std::string StrTempSuffix()
{
    static std::atomic<unsigned> counter{0};
    return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

class DiskFileCodec {
public:
    static void Write(const SimDisk& d, BinaryWriter& out);
    static std::shared_ptr<SimDisk> Read(BinaryReader& in, std::string* error);

private:
    static void WriteState(const SimDisk& d, BinaryWriter& out);
    static bool ReadState(SimDisk& d, BinaryReader& in, uint32_t version);
};

void DiskFileCodec::WriteState(const SimDisk& d, BinaryWriter& out)
{
    const ControllerState& s = d.state_;
    out.U8(s.modeByte);
    out.U32(static_cast<uint32_t>(s.slotStatus));
    out.U32(static_cast<uint32_t>(s.resultIndicator));
    out.U8(static_cast<uint8_t>(s.led));
    out.U32(static_cast<uint32_t>(s.flashOption));
    out.U32(static_cast<uint32_t>(s.flashInterface));
    out.U32(static_cast<uint32_t>(s.baudCode));
    out.U32(static_cast<uint32_t>(s.packets.size()));
    for (const auto& [kind, bytes] : s.packets) {
        out.U8(kind);
        out.String(std::string(bytes.begin(), bytes.end()));
    }
    out.Bytes(s.infoPage.data(), s.infoPage.size());
    out.U8(s.infoPageWritten ? 1 : 0);
    out.U64(static_cast<uint64_t>(s.layoutSectors));
    out.U64(static_cast<uint64_t>(s.layoutSecond));
    out.U32(static_cast<uint32_t>(s.areaSelections.size()));
    for (const auto& a : s.areaSelections) {
        out.U8(a.aes);
        out.U8(a.area);
        out.U8(a.keySize);
        out.String(std::string(a.key.begin(), a.key.end()));
    }
    out.U32(static_cast<uint32_t>(s.passwordBlocks.size()));
    for (const auto& [address, bytes] : s.passwordBlocks) {
        out.U16(address);
        out.String(std::string(bytes.begin(), bytes.end()));
    }
    out.String(std::string(s.hintBlock.begin(), s.hintBlock.end()));
    out.U32(d.logicalSectors_);
    out.U64(static_cast<uint64_t>(d.lastLogicalRead_));
    out.U64(d.deviceTimeUs_);
    out.U64(d.commandCount_);
    out.U64(d.faultCounter_);
    out.U8(d.plainArea_ ? 1 : 0);
}

bool DiskFileCodec::ReadState(SimDisk& d, BinaryReader& in, uint32_t version)
{
    ControllerState& s = d.state_;
    uint32_t v = 0, n = 0;
    uint8_t b = 0;
    uint64_t w = 0;
    std::string text;
    auto i32 = [&](int& field) {
        if (!in.U32(v))
            return false;
        field = static_cast<int32_t>(v);
        return true;
    };
    if (!in.U8(s.modeByte) || !i32(s.slotStatus) || !i32(s.resultIndicator) || !in.U8(b) || b > 3)
        return false;
    s.led = static_cast<LedState>(b);
    if (!i32(s.flashOption) || !i32(s.flashInterface) || !i32(s.baudCode) || !in.U32(n) || n > 256)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!in.U8(b) || !in.String(text, 512))
            return false;
        s.packets[b].assign(text.begin(), text.end());
    }
    if (!in.Bytes(s.infoPage.data(), s.infoPage.size()) || !in.U8(b) || b > 1)
        return false;
    s.infoPageWritten = b != 0;
    if (!in.U64(w))
        return false;
    s.layoutSectors = static_cast<int64_t>(w);
    if (!in.U64(w))
        return false;
    s.layoutSecond = static_cast<int64_t>(w);
    if (!in.U32(n) || n > 100000)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        ControllerState::Area a;
        if (!in.U8(a.aes) || !in.U8(a.area) || !in.U8(a.keySize) || !in.String(text, 32))
            return false;
        a.key.assign(text.begin(), text.end());
        s.areaSelections.push_back(std::move(a));
    }
    if (!in.U32(n) || n > 0x10000)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t address = 0;
        if (!in.U16(address) || !in.String(text, 512))
            return false;
        s.passwordBlocks[address].assign(text.begin(), text.end());
    }
    if (!in.String(text, 512))
        return false;
    s.hintBlock.assign(text.begin(), text.end());
    if (!in.U32(d.logicalSectors_) || !in.U64(w))
        return false;
    d.lastLogicalRead_ = static_cast<int64_t>(w);
    if (!in.U64(d.deviceTimeUs_) || !in.U64(d.commandCount_) || !in.U64(d.faultCounter_))
        return false;
    d.plainArea_ = true;
    if (version >= 2) {
        if (!in.U8(b) || b > 1)
            return false;
        d.plainArea_ = b != 0;
    }
    return in.Left() == 0;
}

void DiskFileCodec::Write(const SimDisk& d, BinaryWriter& out)
{
    out.Bytes(kMagic, sizeof kMagic);
    out.BeginSection("HEAD");
    out.U32(kVersion);
    out.String(ModelToText(d.model_));
    out.EndSection();

    out.BeginSection("CTRL");
    WriteState(d, out);
    out.EndSection();

    if (d.nand_)
        d.nand_->Save(out);

    std::vector<std::pair<uint64_t, const uint8_t*>> chunks;
    d.logical_.ForEachChunk([&](uint64_t first, const uint8_t* bytes) { chunks.emplace_back(first, bytes); });
    std::sort(chunks.begin(), chunks.end());
    for (std::size_t i = 0; i < chunks.size(); i += kLogicalRun) {
        out.BeginSection("LOGI");
        const std::size_t n = std::min(kLogicalRun, chunks.size() - i);
        out.U32(static_cast<uint32_t>(n));
        for (std::size_t k = i; k < i + n; ++k) {
            out.U64(chunks[k].first);
            out.Bytes(chunks[k].second, SparseSectors::kChunkSectors * 512);
        }
        out.EndSection();
    }
    out.BeginSection("END ");
    out.EndSection();
}

std::shared_ptr<SimDisk> DiskFileCodec::Read(BinaryReader& in, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::shared_ptr<SimDisk> {
        if (error)
            *error = in.Error().empty() ? why : in.Error();
        return nullptr;
    };
    std::string tag;
    if (!in.NextSection(tag, kMaxSection) || tag != "HEAD")
        return fail("the file has no disk header");
    uint32_t version = 0;
    std::string modelText;
    if (!in.U32(version) || version == 0 || version > kVersion)
        return fail("the disk file has format version " + std::to_string(version) + ", this program reads version " +
                    std::to_string(kVersion));
    if (!in.String(modelText, 1 << 20) || in.Left() != 0)
        return fail("the disk header is damaged");
    std::string why;
    auto model = ParseModelText(modelText, "the stored model", &why);
    if (!model)
        return fail(why);
    auto disk = SimDisk::Create(*model, &why);
    if (!disk)
        return fail("the stored model names no flash the simulator models: " + why);

    if (!in.NextSection(tag, kMaxSection) || tag != "CTRL" || !ReadState(*disk, in, version))
        return fail("the controller record is damaged");
    bool nandSeen = false, ended = false;
    while (!ended && in.NextSection(tag, kMaxSection)) {
        if (tag == "NAND" && !nandSeen) {
            if (!disk->nand_->Load(in, &why))
                return fail(why);
            nandSeen = true;
        } else if (tag == "PAGE" && nandSeen) {
            if (!disk->nand_->LoadPageRun(in, &why))
                return fail(why);
        } else if (tag == "LOGI") {
            uint32_t n = 0;
            if (!in.U32(n) || static_cast<uint64_t>(n) * (8 + 4096) != in.Left())
                return fail("a logical-area run is damaged");
            std::vector<uint8_t> bytes(4096);
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t first = 0;
                in.U64(first);
                in.Bytes(bytes.data(), bytes.size());
                if (first % SparseSectors::kChunkSectors != 0 || first >= disk->logicalSectors_ + 8ull)
                    return fail("a logical-area chunk lies outside the disk");
                disk->logical_.Write(first, SparseSectors::kChunkSectors, bytes.data());
            }
        } else if (tag == "END ") {
            ended = in.Left() == 0;
            if (!ended)
                return fail("the end record is damaged");
        } else {
            return fail("the file holds a record \"" + tag + "\" out of place");
        }
    }
    if (!in.Ok())
        return fail(in.Error());
    if (!ended)
        return fail("the file ends before its end record (it was cut short)");
    if (!nandSeen)
        return fail("the file holds no flash record");
    if (!disk->nand_->CheckLoaded(&why))
        return fail(why);
    if (!in.AtEnd())
        return fail("the file has bytes after its end record");
    // Loading a disk plugs it in: the controller powers up as it was saved (the plain
    // area, or from its flash).
    if (version < 2)
        disk->plainArea_ = !disk->nand_->Touched();
    disk->PowerUp();
    return disk;
}

bool SimDisk::Save(const std::filesystem::path& path, std::string* error) const
{
    const std::filesystem::path temp = path.string() + StrTempSuffix();
    File file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
        if (error)
            *error = "cannot create " + temp.string();
        return false;
    }
    bool ok;
    {
        std::lock_guard lock(mutex_);
        BinaryWriter out(file.get());
        DiskFileCodec::Write(*this, out);
        ok = out.Ok();
    }
    ok = ok && std::fflush(file.get()) == 0 && ::fsync(fileno(file.get())) == 0;
    ok = std::fclose(file.release()) == 0 && ok;
    std::error_code ec;
    // The file being replaced keeps a second name until the new one is in place, and
    // loses it by an unlink: a rename that drops the last name of a large file frees its
    // storage while holding the folder's lock, so disks saved at once queued behind each
    // other; an unlink frees it after letting the lock go. (Where the file system has no
    // hard links, the rename alone replaces the file.)
    const std::filesystem::path old = path.string() + StrTempSuffix();
    const bool linked = ok && ::link(path.c_str(), old.c_str()) == 0;
    if (ok)
        std::filesystem::rename(temp, path, ec);
    if (linked) {
        std::error_code ignored;
        std::filesystem::remove(old, ignored);
    }
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        if (error)
            *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::shared_ptr<SimDisk> SimDisk::Load(const std::filesystem::path& path, std::string* error)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error)
            *error = path.string() + ": cannot be opened";
        return nullptr;
    }
    char magic[sizeof kMagic];
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || std::memcmp(magic, kMagic, 8) != 0) {
        if (error)
            *error = path.string() + ": not a simulated disk file";
        return nullptr;
    }
    BinaryReader in(file.get());
    std::string why;
    auto disk = DiskFileCodec::Read(in, &why);
    if (!disk && error)
        *error = path.string() + ": " + why;
    return disk;
}

} // namespace velmira::sim
