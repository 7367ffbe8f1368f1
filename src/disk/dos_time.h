#pragma once
// Dates and times in the packed form of FAT directory entries.

#include <cstdint>
#include <ctime>

namespace velmira {

struct DosDateTime {
    uint16_t Time = 0;  // hour x 2048 + minute x 32 + second / 2
    uint16_t Date = 0;  // (year - 1980) x 512 + month x 32 + day
};

// Packs a broken-down time. A FAT date holds the years 1980 to 2107: earlier times
// become 1980-01-01 00:00:00 and later ones 2107-12-31 23:59:58.
DosDateTime ToDosDateTime(const std::tm& t);

// The time of t in UTC and in the local time zone.
DosDateTime DosDateTimeUtc(std::time_t t);
DosDateTime DosDateTimeLocal(std::time_t t);

} // namespace velmira
