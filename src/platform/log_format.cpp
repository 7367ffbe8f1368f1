/*
 * Builds log text in two ways. FormatLogLine walks a format at run time, cuts out each conversion
 * and hands it with one long to FormatOne, which calls snprintf with the matching type; StrPrintf
 * passes a real argument list to vsnprintf.
 */
#include "platform/log_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmira {

// Counts back from the end, so a -1 between other values is still passed: 3, -1, 7, -1, -1 gives
// 3.
int PassedArgumentCount(long a, long b, long c, long d, long e)
{
    const long args[5] = {a, b, c, d, e};
    int count = 5;
    while (count > 0 && args[count - 1] == -1)
        --count;
    return count;
}

namespace {

// Formats one conversion specification with one integer argument, using the
// argument type the conversion's length modifier asks for.
std::string FormatOne(const std::string& spec, long value)
{
    char buffer[128];
    const char conv = spec.back();
    // The cast must match the length modifier, since snprintf reads its argument by the type the
    // specification names. With "%hd", 70000 prints as 4464.
    const bool isLong = spec.find('l') != std::string::npos;
    const bool isShort = spec.find('h') != std::string::npos;
    int n = 0;
    switch (conv) {
    case 'd':
    case 'i':
        if (isLong)
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
        else if (isShort)
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(static_cast<short>(value)));
        else
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(value));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (isLong)
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long>(value));
        else
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(value));
        break;
    case 'c':
        n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(value));
        break;
    default:
        return spec; // not an integer conversion: left as written
    }
    if (n < 0)
        return {};
    // snprintf returns the full length even when it had to cut, so the length is held to the 127
    // characters stored.
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// strchr also finds the terminating zero, so callers must rule out '\0' first, as FormatLogLine
// does.
bool IsConversion(char c) { return std::strchr("diouxXcsfFeEgGaApn", c) != nullptr; }

} // namespace

std::string FormatLogLine(std::size_t maxChars, const char* format, long a, long b, long c, long d, long e)
{
    const long args[5] = {a, b, c, d, e};
    const int passed = PassedArgumentCount(a, b, c, d, e);
    int next = 0;
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const char* start = p++;
        while (*p && !IsConversion(*p))
            ++p;
        // The format ended inside a conversion; the rest is copied as it stands.
        if (!*p) {
            out.append(start);
            break;
        }
        ++p;
        std::string spec(start, p);
        // An unsupported conversion such as "%s" stays as text but still uses up its argument.
        // With only 7 passed, "%d of %d" gives "7 of %d".
        if (next < passed)
            out += FormatOne(spec, args[next++]);
        else
            out += spec; // no argument for it: the conversion stays as text
    }
    if (out.size() > maxChars)
        out.resize(maxChars);
    return out;
}

std::string StrPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It consumes its argument list, hence the copy; the second pass
    // needs one byte more for the terminator, which is not taken into the result.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

} // namespace velmira
