/*
 * Draws serial numbers from one mutex-guarded generator, seeded once on first use; two 15-bit
 * draws form the halves, at most 0x7FFF7FFF.
 */
#include "disk/volume_serial.h"

#include <mutex>
#include <random>

#include "platform/clock.h"

namespace velmira {

uint32_t DrawVolumeSerial()
{
    static std::mutex mutex;
    static std::minstd_rand generator(std::random_device{}() ^ StationClock().TickCount());
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<uint32_t> draw(0, 32767);
    const uint32_t r1 = draw(generator);
    const uint32_t r2 = draw(generator);
    return r1 * 65536 + r2;
}

} // namespace velmira
