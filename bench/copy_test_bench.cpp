// The station's side of the copy test: pattern set-up, the chunk hand-over through the
// SCSI layer and the compare, against a disk that answers at once (it keeps the written
// chunks' pointers and copies them back on READ(10)).
//
// Goal: at least 4 GB/s per thread of tested data (written and compared once each).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "device/scsi_transport.h"
#include "drive/drive_context.h"
#include "format/copy_test.h"
#include "platform/byte_order.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

class InstantDisk final : public ScsiTransport {
public:
    explicit InstantDisk(uint32_t sectors) : chunks_(sectors / kCopyChunkSectors + 1, nullptr) {}
    bool Execute(DeviceHandle, ScsiCommand& c) override
    {
        const uint32_t lba = GetBe32(&c.cdb[2]);
        switch (c.cdb[0]) {
        case 0x2A: chunks_[lba / kCopyChunkSectors] = c.data; return true;
        case 0x28:
            std::memcpy(c.data, chunks_[lba / kCopyChunkSectors], c.length);
            return true;
        default: return true;
        }
    }
    const char* Name() const override { return "instant"; }

private:
    std::vector<const uint8_t*> chunks_;
};

void BM_CopyTestHostSide(benchmark::State& state)
{
    constexpr uint32_t kSectors = 65536;  // 32 MB
    test::TransportScope scope(std::make_shared<InstantDisk>(kSectors));
    DriveContext context;
    CDrive drive(DeviceHandle{1}, context);
    drive.Flash.PagesPerBlock = 64;
    drive.Flash.BlocksPerCE[0] = 8192;
    BlockMaps maps;
    for (auto _ : state)
        if (!CopyTest(drive, maps, 0, kSectors, 100, 1))
            state.SkipWithError("the copy test failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSectors * 512);
}
BENCHMARK(BM_CopyTestHostSide)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmira
