/*
 * Moves the sorting counters between memory and their file, and guards the shared set. Bytes are
 * assembled by shifts, so the format does not depend on the machine's byte order, and loading and
 * saving must keep the same table order. File access works on a separate copy, outside the lock
 * that updates need.
 */
#include "config/flash_statistics.h"

#include <fstream>
#include <memory>

#include "platform/atomic_file.h"

namespace velmira {

namespace {

template <std::size_t N>
std::size_t ReadTable(const std::string& bytes, std::size_t at, std::array<uint32_t, N>& table)
{
    // Stops at the last whole counter: 6 bytes fill table[0] and the other two are ignored. The
    // uint8_t casts prevent sign extension of bytes from 0x80 up.
    for (std::size_t i = 0; i < N && at + 4 <= bytes.size(); ++i, at += 4)
        table[i] = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    // Returns the full table size even after a short read, so the next table's offset stays fixed.
    return N * 4;
}

template <std::size_t N>
void WriteTable(std::string& out, const std::array<uint32_t, N>& table)
{
    for (uint32_t v : table)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

} // namespace

bool LoadFlashStats(const std::filesystem::path& path, SortingStatistics& stats)
{
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return false;
    std::size_t at = 0;
    at += ReadTable(*bytes, at, stats.ErrorSum);
    at += ReadTable(*bytes, at, stats.ErrorSumWraps);
    ReadTable(*bytes, at, stats.Unreadable);
    return true;
}

bool SaveFlashStats(const std::filesystem::path& path, const SortingStatistics& stats, std::string* error)
{
    std::string out;
    out.reserve(SortingStatistics::kFileBytes);
    WriteTable(out, stats.ErrorSum);
    WriteTable(out, stats.ErrorSumWraps);
    WriteTable(out, stats.Unreadable);
    return ReplaceFileAtomically(path, out, error);
}

SortingStatistics SharedSortingStatistics::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tables_;
}

bool SharedSortingStatistics::Load(const std::filesystem::path& path)
{
    // On the heap, since the tables take about 100 KB of stack otherwise.
    auto loaded = std::make_unique<SortingStatistics>();
    const bool read = LoadFlashStats(path, *loaded);
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs after a failed read too, which resets the shared tables to zero.
    tables_ = *loaded;
    return read;
}

bool SharedSortingStatistics::Save(const std::filesystem::path& path, std::string* error) const
{
    // Must be taken before the snapshot; otherwise a save holding older counters could write last.
    // Snapshot then takes mutex_ briefly, so updates do not wait for the disk.
    std::lock_guard<std::mutex> saving(saveMutex_);
    const auto snapshot = std::make_unique<SortingStatistics>(Snapshot());
    return SaveFlashStats(path, *snapshot, error);
}

} // namespace velmira
