#pragma once
// The sorting statistics kept across runs in FlashStatic.BIN: per sorting method,
// maker class and page, the summed error counts (with a wrap count) and the count of
// unreadable pages. The file is the three tables one after the other, little-endian
// 32-bit counters, 104,960 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace velmira {

struct SortingStatistics {
    static constexpr std::size_t kMethods = 20;
    static constexpr std::size_t kMakerClasses = 5;
    static constexpr std::size_t kPages = 128;
    static constexpr std::size_t kSumCounters = kMethods * kMakerClasses * kPages;  // 12,800
    static constexpr std::size_t kUnreadableCounters = kMakerClasses * kPages;      // 640
    static constexpr std::size_t kFileBytes = (2 * kSumCounters + kUnreadableCounters) * 4;  // 104,960

    // Index (m * 5 + mc) * 128 + p.
    std::array<uint32_t, kSumCounters> ErrorSum{};
    std::array<uint32_t, kSumCounters> ErrorSumWraps{};
    // Index mc * 128 + p.
    std::array<uint32_t, kUnreadableCounters> Unreadable{};

    static std::size_t SumIndex(std::size_t method, std::size_t makerClass, std::size_t page)
    {
        return (method * kMakerClasses + makerClass) * kPages + page;
    }
};

// Fills the tables from the file. A missing file leaves all of them zero; a short one
// fills what it holds and leaves the rest as it was. False when the file could not be
// opened.
bool LoadFlashStats(const std::filesystem::path& path, SortingStatistics& stats);

// Writes the three tables back (the file is created or replaced atomically).
bool SaveFlashStats(const std::filesystem::path& path, const SortingStatistics& stats, std::string* error = nullptr);

// The station's one set of statistics, which every job's sorting adds to: changes run
// under one lock, so concurrent slots lose no addition and tear no counter, and a save
// writes a snapshot taken under the same lock (saves run one at a time, so the file
// never goes back to an older state).
class SharedSortingStatistics {
public:
    SharedSortingStatistics() = default;
    SharedSortingStatistics(const SharedSortingStatistics&) = delete;
    SharedSortingStatistics& operator=(const SharedSortingStatistics&) = delete;

    // Runs `change(tables)` under the lock; keep it short, the other slots wait.
    template <class Change>
    void Update(Change&& change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(tables_);
    }
    SortingStatistics Snapshot() const;
    // LoadFlashStats into the tables (start-up).
    bool Load(const std::filesystem::path& path);
    // SaveFlashStats of a snapshot.
    bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

private:
    mutable std::mutex mutex_;
    mutable std::mutex saveMutex_;
    SortingStatistics tables_;
};

} // namespace velmira
