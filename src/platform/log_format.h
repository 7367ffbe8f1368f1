#pragma once
// Log text helpers. A log line is formatted from a printf format and up to five
// integer arguments; -1 marks an absent argument: every argument after the last one
// that is not -1 is left out, and with all five at -1 the format is used alone.
// Each conversion gets its argument in the type its length modifier names, so the
// text is what printf makes of it, byte for byte.

#include <cstddef>
#include <string>

namespace velmira {

// The longest text a job's log operation appends, and the drive object's limit.
inline constexpr std::size_t kJobLogMaxChars = 399;
inline constexpr std::size_t kDriveLogMaxChars = 255;

// How many of the five arguments are passed under the -1 rule (0..5).
int PassedArgumentCount(long a, long b, long c, long d, long e);

// Formats `format` with the passed arguments and cuts the result to maxChars.
std::string FormatLogLine(std::size_t maxChars, const char* format, long a = -1, long b = -1, long c = -1,
                          long d = -1, long e = -1);

// printf into a std::string (no length limit).
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace velmira
