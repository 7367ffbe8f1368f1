#pragma once
// How much slower a sanitizer build runs the same code. Tests whose checks depend on
// real time passing between two station-time events (a scaled clock's tolerances) divide
// their clock scale by it, so a slow build keeps the same margins in station time.

namespace velmira::test {

constexpr double SanitizerSlowdown()
{
#if defined(__SANITIZE_THREAD__)
    return 5.0;
#elif defined(__SANITIZE_ADDRESS__)
    return 2.0;
#else
    return 1.0;
#endif
}

} // namespace velmira::test
