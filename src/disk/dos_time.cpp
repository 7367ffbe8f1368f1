/*
 * Packs calendar times into FAT's two 16-bit words; the time_t variants first break the value down
 * in UTC or local time.
 */
#include "disk/dos_time.h"

namespace velmira {

DosDateTime ToDosDateTime(const std::tm& t)
{
    const int year = t.tm_year + 1900;
    if (year < 1980)
        return {0, uint16_t((1 << 5) | 1)};
    if (year > 2107)
        return {uint16_t((23 << 11) | (59 << 5) | 29), uint16_t((127 << 9) | (12 << 5) | 31)};
    DosDateTime d;
    // A leap second of 60 counts as 59, so the halved field stays at 29 or below.
    d.Time = uint16_t(t.tm_hour * 2048 + t.tm_min * 32 + (t.tm_sec > 59 ? 59 : t.tm_sec) / 2);
    d.Date = uint16_t((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
    return d;
}

DosDateTime DosDateTimeUtc(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    return ToDosDateTime(tm);
}

DosDateTime DosDateTimeLocal(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return ToDosDateTime(tm);
}

} // namespace velmira
