#pragma once
// Controller routines (the FF 40 family) arrive as code images in the data phase.
// The synthetic images of data/controller/ begin with an 8-byte ASCII tag naming the
// routine; the simulator runs the routine the tag names. An image without a known
// tag is code the simulated controller cannot run: the command fails.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmira::sim {

enum class RoutineKind : uint8_t {
    Unknown,
    ForceCE,          // "VMR.FCE " 16 bytes: Force-CE on (FF 40 80) / off (FF 40 00)
    PageSizeProbe,    // "VMR.PSP " 96 bytes
    MultiEraseA4,     // "VMR.MBE4" 0x410 bytes (0xA4/0xA5)
    MultiEraseA6,     // "VMR.MBE6" 0x4A0 bytes (0xA6/0xA7)
    SortTest1,        // "VMR.ST1 "
    SortTest2,        // "VMR.ST2 "
    SortTest3,        // "VMR.ST3 "
    BlockPageTest,    // "VMR.BPT "
    LastReadAddress,  // "VMR.LRA " 27 bytes
};

inline constexpr std::size_t kRoutineTagLength = 8;

struct RoutineTag {
    RoutineKind kind;
    const char* tag;
};

inline constexpr RoutineTag kRoutineTags[] = {
    {RoutineKind::ForceCE, "VMR.FCE "},       {RoutineKind::PageSizeProbe, "VMR.PSP "},
    {RoutineKind::MultiEraseA4, "VMR.MBE4"},  {RoutineKind::MultiEraseA6, "VMR.MBE6"},
    {RoutineKind::SortTest1, "VMR.ST1 "},     {RoutineKind::SortTest2, "VMR.ST2 "},
    {RoutineKind::SortTest3, "VMR.ST3 "},     {RoutineKind::BlockPageTest, "VMR.BPT "},
    {RoutineKind::LastReadAddress, "VMR.LRA "},
};

inline RoutineKind IdentifyRoutine(const uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < kRoutineTagLength)
        return RoutineKind::Unknown;
    for (const auto& t : kRoutineTags)
        if (std::memcmp(data, t.tag, kRoutineTagLength) == 0)
            return t.kind;
    return RoutineKind::Unknown;
}

inline const char* RoutineTagText(RoutineKind kind)
{
    for (const auto& t : kRoutineTags)
        if (t.kind == kind)
            return t.tag;
    return nullptr;
}

} // namespace velmira::sim
