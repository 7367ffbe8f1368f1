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
    ForceCE,        // "VMR.FCE "   16 bytes: Force-CE on (FF 40 80) / off (FF 40 00)
    PageSizeProbe,  // "VMR.PSP "   96 bytes
    EraseReadA4,    // "VMR.ER4 " 1040 bytes: multi-block erase, sorting tests 1 and 3 (0xA4/0xA5)
    EraseReadA6,    // "VMR.ER6 " 1184 bytes: the same for 0xA6/0xA7
    ProgramA4,      // "VMR.PG4 " 1152 bytes: sorting test 2 (0xA4/0xA5)
    ProgramA6,      // "VMR.PG6 " 1168 bytes: sorting test 2 (0xA6/0xA7)
    BlockTestA4,    // "VMR.BT4 "  864 bytes: block page test (0xA4/0xA5)
    BlockTestA6,    // "VMR.BT6 "  864 bytes: block page test (0xA6/0xA7)
    LastReadAddress,  // "VMR.LRA " 27 bytes
};

inline constexpr std::size_t kRoutineTagLength = 8;

struct RoutineTag {
    RoutineKind kind;
    const char* tag;
};

inline constexpr RoutineTag kRoutineTags[] = {
    {RoutineKind::ForceCE, "VMR.FCE "},      {RoutineKind::PageSizeProbe, "VMR.PSP "},
    {RoutineKind::EraseReadA4, "VMR.ER4 "},  {RoutineKind::EraseReadA6, "VMR.ER6 "},
    {RoutineKind::ProgramA4, "VMR.PG4 "},    {RoutineKind::ProgramA6, "VMR.PG6 "},
    {RoutineKind::BlockTestA4, "VMR.BT4 "},  {RoutineKind::BlockTestA6, "VMR.BT6 "},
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
