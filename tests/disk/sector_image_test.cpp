/*
 * Tests an in-memory sector store that allocates chunks as they are touched and can also take
 * sectors from files on the PC. Most cases place data around a multiple of kChunk, because reads,
 * writes and walks must behave as if the chunks were one flat image. Content is checked through
 * Read and through ForEachRun, which have to agree. Three measures are kept apart: the highest
 * sector touched, the used size rounded up to four sectors, and the memory really held.
 */
#include "disk/sector_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

namespace velmira {
namespace {

constexpr uint32_t kChunk = SectorImage::kChunkSectors;

// The bytes count up from seed and wrap after 255, so each sector of one pattern is the same and
// blocks are told apart by their seeds.
std::vector<uint8_t> Pattern(uint32_t sectors, uint8_t seed)
{
    std::vector<uint8_t> bytes(std::size_t(sectors) * 512);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

TEST(SectorImage, WritesAcrossChunksReadBackAndUnwrittenSectorsReadAsZeros)
{
    SectorImage image;
    const auto data = Pattern(10, 7);
    image.Write(kChunk - 4, 10, data.data());  // crosses the first chunk boundary

    std::vector<uint8_t> back(data.size());
    image.Read(kChunk - 4, 10, back.data());
    EXPECT_EQ(back, data);

    // Filled with 0xAA so that a Read which leaves the buffer alone fails the comparison.
    std::vector<uint8_t> zeros(3 * 512, 0xAA);
    image.Read(5 * kChunk, 3, zeros.data());  // never written, beyond the image
    EXPECT_EQ(zeros, std::vector<uint8_t>(3 * 512, 0));
    image.Read(0, 3, zeros.data());  // inside an allocated chunk, never written
    EXPECT_EQ(zeros, std::vector<uint8_t>(3 * 512, 0));
}

TEST(SectorImage, UsedSizeEndsOnFourSectorsAndMemoryFollowsTheChunksTouched)
{
    SectorImage image;
    EXPECT_EQ(image.UsedBytes(), 0u);
    const auto one = Pattern(1, 1);
    image.Write(0, 1, one.data());
    // The value is one past the last sector touched: writing sector 0 gives 1. The used size then
    // rounds up to 4 sectors, 2,048 bytes; writing sector 4 gives 5, rounded to 8.
    EXPECT_EQ(image.HighestSector(), 1u);
    EXPECT_EQ(image.UsedBytes(), 2048u);
    image.Write(4, 1, one.data());
    EXPECT_EQ(image.UsedBytes(), 8u * 512);

    // A sector far out costs its own chunk, not the gap.
    image.Write(100 * kChunk + 1, 1, one.data());
    EXPECT_EQ(image.HighestSector(), 100u * kChunk + 2);
    EXPECT_EQ(image.UsedBytes(), (100u * kChunk + 4) * 512);
    // Two chunks are held, number 0 and number 100, and none of the 99 between them.
    EXPECT_EQ(image.ResidentBytes(), 2u * kChunk * 512);

    // Zeroing marks sectors as part of the image without allocating.
    image.Zero(200 * kChunk, 3);
    EXPECT_EQ(image.HighestSector(), 200u * kChunk + 3);
    EXPECT_EQ(image.ResidentBytes(), 2u * kChunk * 512);
}

TEST(SectorImage, ZeroClearsWrittenSectors)
{
    SectorImage image;
    const auto data = Pattern(4, 9);
    image.Write(10, 4, data.data());
    image.Zero(11, 2);
    std::vector<uint8_t> back(data.size());
    image.Read(10, 4, back.data());
    std::vector<uint8_t> expected = data;
    // Sectors 11 and 12 are the second and third of the block that starts at 10, so bytes 512 to
    // 1,535 become zero and both neighbours stay.
    std::fill(expected.begin() + 512, expected.begin() + 3 * 512, 0);
    EXPECT_EQ(back, expected);
}

TEST(SectorImage, RunsCoverTheUsedSectorsInOrderAcrossChunksAndHolesAsZeros)
{
    SectorImage image;
    const auto a = Pattern(150, 3);
    const auto b = Pattern(5, 200);
    image.Write(kChunk - 100, 150, a.data());  // chunk 0 and 1
    image.Write(3 * kChunk + 7, 5, b.data());  // chunk 2 is a hole

    std::vector<uint8_t> walked;
    uint32_t expectedNext = 0;
    const uint32_t runSectors = kChunk + kChunk / 2;  // runs straddle chunks and holes
    const bool complete = image.ForEachRun(runSectors, [&](uint32_t first, uint32_t count, const uint8_t* bytes) {
        EXPECT_EQ(first, expectedNext);
        // Runs are full length except the last, which ends at the used size.
        EXPECT_EQ(count, std::min<uint64_t>(runSectors, image.UsedSectors() - first));
        walked.insert(walked.end(), bytes, bytes + std::size_t(count) * 512);
        expectedNext = first + count;
        return true;
    });
    EXPECT_TRUE(complete);
    EXPECT_EQ(expectedNext, image.UsedSectors());

    std::vector<uint8_t> whole(std::size_t(image.UsedSectors()) * 512);
    image.Read(0, uint32_t(image.UsedSectors()), whole.data());
    EXPECT_EQ(walked, whole);

    int calls = 0;
    // The third call returns false, which must end the walk at once and become its result.
    EXPECT_FALSE(image.ForEachRun(128, [&](uint32_t, uint32_t, const uint8_t*) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

TEST(SectorImage, WritableRunStopsAtTheChunkEndAndCountsAsWritten)
{
    SectorImage image;
    // Ten sectors are asked for, but only two are left in the chunk. A caller has to go by the
    // size it gets back and ask again for the rest.
    const auto run = image.WritableRun(kChunk - 2, 10);
    EXPECT_EQ(run.size(), 2u * 512);
    run[0] = 0x5A;
    // Both sectors count as written although one byte was set.
    EXPECT_EQ(image.HighestSector(), kChunk);
    uint8_t sector[512];
    image.Read(kChunk - 2, 1, sector);
    EXPECT_EQ(sector[0], 0x5A);
}

TEST(SectorImage, MappedSectorsReadTheFileWhenWalkedAndWritesCutTheMapping)
{
    // The process id keeps test runs at the same time from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("velmira_mapped_" + std::to_string(::getpid()) + ".bin");
    const auto content = Pattern(6, 3);
    // The file ends 100 bytes into its sixth sector. The temporary stream closes at the end of
    // this statement, so the bytes are on disk before they are mapped.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), 5 * 512 + 100);

    SectorImage image;
    const uint32_t at = kChunk - 3;  // the mapping crosses a chunk boundary
    image.Write(at, 6, Pattern(6, 0xEE).data());  // what was there is replaced
    image.MapFile(at, 5 * 512 + 100, image.AddSourceFile(file), 0);
    const auto middle = Pattern(1, 0x40);
    image.Write(at + 2, 1, middle.data());  // splits the mapping in two

    std::vector<uint8_t> expected(content.begin(), content.begin() + 5 * 512 + 100);
    // The 412 bytes after the file's end must read as zeros, not as the 0xEE written there
    // earlier.
    expected.resize(6 * 512, 0);  // the last sector's tail
    std::copy(middle.begin(), middle.end(), expected.begin() + 2 * 512);
    std::vector<uint8_t> back(expected.size());
    EXPECT_TRUE(image.Read(at, 6, back.data()));
    EXPECT_EQ(back, expected);

    std::vector<uint8_t> walked;
    EXPECT_TRUE(image.ForEachRun(2, [&](uint32_t sector, uint32_t count, const uint8_t* bytes) {
        for (uint32_t i = 0; i < count; ++i) {
            // The walk starts at sector 0, so only the six mapped sectors are kept for the
            // comparison.
            if (sector + i >= at && sector + i < at + 6)
                walked.insert(walked.end(), bytes + std::size_t(i) * 512, bytes + std::size_t(i + 1) * 512);
        }
        return true;
    }));
    EXPECT_EQ(walked, expected);

    // The file's bytes are not held; ending the mapping leaves zeros.
    EXPECT_EQ(image.ResidentBytes(), 2u * kChunk * 512);
    // The sector must not fall back to the 0xEE bytes it held before the mapping.
    image.Unmap(at + 4, 1);
    std::vector<uint8_t> sector(512, 0xAA);
    image.Read(at + 4, 1, sector.data());
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));

    // A file that got shorter stops the walk and says why.
    std::filesystem::resize_file(file, 512);
    EXPECT_FALSE(image.ForEachRun(128, [](uint32_t, uint32_t, const uint8_t*) { return true; }));
    EXPECT_NE(image.SourceFailure().find(file.string() + ": the file got shorter"), std::string::npos)
        << image.SourceFailure();
    std::filesystem::remove(file);
}

} // namespace
} // namespace velmira
