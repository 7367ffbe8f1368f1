/*
 * Holds a disk image sparsely: written sectors live in chunks allocated on first use, file
 * contents stay outside as mappings keyed by their first sector, and the rest reads as zeros.
 * Writing or zeroing ends the mappings over the sectors concerned, and MapFile clears chunks under
 * a new mapping, so mappings do not overlap. Reads copy the chunks and then lay file bytes over
 * them. Source files are opened only at that point, so they must still exist and be long enough.
 */
#include "disk/sector_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace velmira {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{SectorImage::kChunkSectors} * kSectorBytes;

// Stands for chunks that were never written.
const uint8_t kZeroChunk[kChunkBytes] = {};

} // namespace

// Chunks come from calloc, so they must go back through free, not delete[].
void SectorImage::FreeChunk::operator()(uint8_t* bytes) const { std::free(bytes); }

// Growing the table leaves null pointers for the chunks passed over, so a write far into the image
// allocates just the chunk it lands in. calloc makes the sectors around that write read as zeros.
uint8_t* SectorImage::Chunk(std::size_t index)
{
    if (index >= chunks_.size())
        chunks_.resize(index + 1);
    if (!chunks_[index]) {
        auto* bytes = static_cast<uint8_t*>(std::calloc(1, kChunkBytes));
        if (bytes == nullptr)
            throw std::bad_alloc();
        chunks_[index].reset(bytes);
    }
    return chunks_[index].get();
}

// Null covers both an index past the table and a chunk never written; readers treat the two alike,
// as zeros.
const uint8_t* SectorImage::ChunkOrNull(std::size_t index) const
{
    return index < chunks_.size() ? chunks_[index].get() : nullptr;
}

void SectorImage::Raise(uint64_t end) { highest_ = std::max(highest_, end); }

// Stops at the chunk border, because neighbouring chunks are not adjacent in memory; a caller with
// more to write must loop as Write does. The run has at least one sector, even for count 0.
// Mappings over it end here, before the caller stores anything.
std::span<uint8_t> SectorImage::WritableRun(uint32_t sector, uint32_t count)
{
    const uint32_t offset = sector % kChunkSectors;
    const uint32_t n = std::max<uint32_t>(1, std::min(count, kChunkSectors - offset));
    Unmap(sector, n);
    uint8_t* chunk = Chunk(sector / kChunkSectors);
    Raise(uint64_t{sector} + n);
    return {chunk + std::size_t{offset} * kSectorBytes, std::size_t{n} * kSectorBytes};
}

void SectorImage::Write(uint32_t sector, uint32_t count, const void* data)
{
    const auto* src = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const std::span<uint8_t> run = WritableRun(sector, count);
        std::memcpy(run.data(), src, run.size());
        const auto n = static_cast<uint32_t>(run.size() / kSectorBytes);
        src += run.size();
        sector += n;
        count -= n;
    }
}

// Allocates no chunks, yet still counts the sectors as used through Raise.
void SectorImage::Zero(uint32_t sector, uint32_t count)
{
    // Needed even where no chunk exists, or the mapped file would still show through.
    Unmap(sector, count);
    while (count > 0) {
        const uint32_t offset = sector % kChunkSectors;
        const uint32_t n = std::min(count, kChunkSectors - offset);
        const std::size_t index = sector / kChunkSectors;
        if (ChunkOrNull(index) != nullptr)
            std::memset(chunks_[index].get() + std::size_t{offset} * kSectorBytes, 0, std::size_t{n} * kSectorBytes);
        // A chunk not yet allocated reads as zeros already.
        Raise(uint64_t{sector} + n);
        sector += n;
        count -= n;
    }
}

// Reads mapped files, keeping the last one open while a walk goes on in it.
class SectorImage::SourceReader {
public:
    explicit SourceReader(const SectorImage& image) : image_(image) {}
    ~SourceReader() { Close(); }
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Reads exactly dst.size() bytes of file `file` from offset; false (with the image's
    // SourceFailure set) on an error or a file that got shorter.
    bool Read(uint32_t file, uint64_t offset, std::span<uint8_t> dst)
    {
        // open_ is UINT32_MAX while nothing is open. It is set only after open succeeds, so a
        // failed file is tried again on the next read.
        if (file != open_) {
            Close();
            fd_ = ::open(image_.files_[file].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0)
                return Failed(file, std::generic_category().message(errno));
            open_ = file;
        }
        std::size_t done = 0;
        while (done < dst.size()) {
            // The explicit offset makes each read independent of the file position, so going back
            // in the same file needs no seek.
            const ssize_t n = ::pread(fd_, dst.data() + done, dst.size() - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Failed(file, std::generic_category().message(errno));
            if (n == 0)
                return Failed(file, "the file got shorter");
            done += std::size_t(n);
        }
        return true;
    }

private:
    bool Failed(uint32_t file, const std::string& why)
    {
        // Replaces the text of an earlier failure, so the last one is what remains.
        image_.sourceFailure_ = image_.files_[file].string() + ": " + why;
        return false;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        open_ = UINT32_MAX;
    }

    const SectorImage& image_;
    int fd_ = -1;
    uint32_t open_ = UINT32_MAX;
};

// The index returned is what MapFile expects. The same path added twice gets two indices.
uint32_t SectorImage::AddSourceFile(std::filesystem::path file)
{
    files_.push_back(std::move(file));
    return uint32_t(files_.size() - 1);
}

void SectorImage::MapFile(uint32_t sector, uint32_t bytes, uint32_t file, uint64_t offset)
{
    // Rounds up: with 512-byte sectors, 1000 bytes take 2 sectors. Unmap relies on this, since the
    // last sector of a mapping then holds at least one file byte.
    const uint32_t sectors = (bytes + kSectorBytes - 1) / kSectorBytes;
    if (sectors == 0)
        return;
    Unmap(sector, sectors);
    // Held chunks are cleared under the mapping, so the sectors read as zeros once it ends.
    Zero(sector, sectors);
    mappings_.emplace(sector, Mapping{sectors, bytes, file, offset});
    Raise(uint64_t{sector} + sectors);
}

// Ends mappings over the given sectors, cutting those that reach beyond them. With 512-byte
// sectors, take 5000 bytes mapped at sectors 100 to 109 and unmap 103 and 104: the front keeps 3
// sectors and 1536 bytes, and the tail starts at 105 with 5 sectors, 2440 bytes and an offset 2560
// further on.
void SectorImage::Unmap(uint32_t sector, uint32_t count)
{
    if (mappings_.empty() || count == 0)
        return;
    const uint64_t end = uint64_t{sector} + count;
    // Finds the first mapping that starts after sector; the one before it may still reach into the
    // range.
    auto it = mappings_.upper_bound(sector);
    if (it != mappings_.begin())
        --it;
    while (it != mappings_.end() && it->first < end) {
        const uint32_t first = it->first;
        const Mapping m = it->second;
        const uint64_t last = uint64_t{first} + m.Sectors;
        if (last <= sector) {
            ++it;
            continue;
        }
        it = mappings_.erase(it);
        if (first < sector) {
            // The front stays mapped.
            const uint32_t keep = sector - first;
            mappings_.emplace(first, Mapping{keep, std::min(m.Bytes, keep * kSectorBytes), m.File, m.Offset});
        }
        if (last > end) {
            // So does the tail.
            const auto skip = uint32_t(end - first);
            const uint64_t skipBytes = uint64_t{skip} * kSectorBytes;
            it = mappings_.emplace(uint32_t(end), Mapping{uint32_t(last - end), uint32_t(m.Bytes - skipBytes), m.File,
                                                          m.Offset + skipBytes})
                     .first;
            // Mappings do not overlap, so none after this tail can start before end.
            break;
        }
    }
}

bool SectorImage::Mapped(uint32_t sector, uint32_t count) const
{
    if (mappings_.empty())
        return false;
    // Only the nearest mapping starting at or before sector can cover it; failing that, the next
    // one must start inside the range.
    auto it = mappings_.upper_bound(sector);
    if (it != mappings_.begin() && uint64_t{std::prev(it)->first} + std::prev(it)->second.Sectors > sector)
        return true;
    return it != mappings_.end() && it->first < uint64_t{sector} + count;
}

// Fills dst completely in either case: where a file cannot be read its bytes become zeros, the
// other mappings are still read, and the result is false.
bool SectorImage::Fill(uint32_t sector, uint32_t count, uint8_t* dst, SourceReader& reader) const
{
    for (uint32_t at = sector, left = count; left > 0;) {
        const uint32_t offset = at % kChunkSectors;
        const uint32_t n = std::min(left, kChunkSectors - offset);
        uint8_t* out = dst + std::size_t{at - sector} * kSectorBytes;
        if (const uint8_t* chunk = ChunkOrNull(at / kChunkSectors))
            std::memcpy(out, chunk + std::size_t{offset} * kSectorBytes, std::size_t{n} * kSectorBytes);
        else
            std::memset(out, 0, std::size_t{n} * kSectorBytes);
        at += n;
        left -= n;
    }
    if (!Mapped(sector, count))
        return true;
    bool ok = true;
    const uint64_t end = uint64_t{sector} + count;
    auto it = mappings_.upper_bound(sector);
    if (it != mappings_.begin())
        --it;
    for (; it != mappings_.end() && it->first < end; ++it) {
        const Mapping& m = it->second;
        const uint64_t from = std::max<uint64_t>(it->first, sector);
        const uint64_t to = std::min<uint64_t>(uint64_t{it->first} + m.Sectors, end);
        if (from >= to)
            continue;
        uint8_t* out = dst + (from - sector) * kSectorBytes;
        const std::size_t span = std::size_t(to - from) * kSectorBytes;
        const uint64_t into = (from - it->first) * kSectorBytes;
        // The file may end inside the last sector. With 512-byte sectors and 1000 mapped bytes,
        // reading just the second sector gives into = 512 and take = 488, and the other 24 bytes
        // are zeroed.
        const auto take = std::size_t(std::min<uint64_t>(span, m.Bytes - into));
        std::memset(out + take, 0, span - take);
        if (!reader.Read(m.File, m.Offset + into, {out, take})) {
            std::memset(out, 0, take);
            ok = false;
        }
    }
    return ok;
}

bool SectorImage::Read(uint32_t sector, uint32_t count, void* data) const
{
    SourceReader reader(*this);
    return Fill(sector, count, static_cast<uint8_t*>(data), reader);
}

// Counts whole allocated chunks, however little of each was written; mapped file contents add
// nothing.
uint64_t SectorImage::ResidentBytes() const
{
    return uint64_t(std::count_if(chunks_.begin(), chunks_.end(), [](const ChunkPtr& c) { return c != nullptr; })) *
           kChunkBytes;
}

// Visits the used sectors in ascending order, in runs of at most maxSectors, where 0 is taken as
// 1. The bytes passed to visit may lie in a buffer that the next run overwrites, so the visitor
// must not keep the pointer. False means that visit stopped the walk or a source file failed; only
// the latter sets sourceFailure_.
bool SectorImage::ForEachRun(uint32_t maxSectors, const RunVisitor& visit) const
{
    maxSectors = std::max<uint32_t>(1, maxSectors);
    const uint64_t end = UsedSectors();
    SourceReader reader(*this);
    std::vector<uint8_t> buffer;  // runs across chunks or with mapped sectors are put together here
    uint64_t sector = 0;
    while (sector < end) {
        const auto offset = static_cast<uint32_t>(sector % kChunkSectors);
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(maxSectors, end - sector));
        const uint8_t* bytes;
        if (offset + n <= kChunkSectors && !Mapped(uint32_t(sector), n)) {
            // Within one chunk and nothing mapped: handed out where it lies.
            const uint8_t* chunk = ChunkOrNull(static_cast<std::size_t>(sector / kChunkSectors));
            bytes = (chunk != nullptr ? chunk : kZeroChunk) + std::size_t{offset} * kSectorBytes;
        } else {
            buffer.resize(std::max(buffer.size(), std::size_t{n} * kSectorBytes));
            // Stops before visit sees the run, so zeros put in for unreadable file bytes are not
            // passed on.
            if (!Fill(uint32_t(sector), n, buffer.data(), reader))
                return false;
            bytes = buffer.data();
        }
        if (!visit(static_cast<uint32_t>(sector), n, bytes))
            return false;
        sector += n;
    }
    return true;
}

} // namespace velmira
