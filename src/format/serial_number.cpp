/*
 * Builds serial number texts from values the caller passes in and keeps no state between calls.
 * The two counting builders share one digit cutter, and the two dated ones share one date text.
 * Randomness arrives through a callback, so its source and its failures stay with the caller.
 */
#include "format/serial_number.h"

#include <algorithm>

#include "platform/log_format.h"

namespace velmira {

SerialScheme SchemeOf(int snFormat)
{
    switch (snFormat) {
    case 0: return SerialScheme::DateCode;
    case 1: return SerialScheme::Random;
    case 2: return SerialScheme::Fixed;
    case 3: return SerialScheme::Increasing;
    default: return SerialScheme::DateAndSlot;
    }
}

bool UsesCounter(SerialScheme scheme) { return scheme == SerialScheme::DateCode || scheme == SerialScheme::Increasing; }

int SerialLength(int snLength) { return std::clamp(snLength, 0, kMaxSerialChars); }

std::string DateDigits(const std::tm& t)
{
    // tm_year counts from 1900 and tm_mon from 0, so year 125 and month 0 print as "2501".
    return StrPrintf("%02d%02d%02d%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                     t.tm_sec);
}

namespace {

// The last `digits` decimal digits of the counter, padded on the left with "0" to at
// least `digits` characters; nothing for no digits.
std::string LastDigits(uint32_t counter, int digits)
{
    // A prefix longer than the serial makes this negative, which would become a huge size in the
    // cast below.
    if (digits <= 0)
        return {};
    std::string text = std::to_string(counter);
    const auto want = static_cast<std::size_t>(digits);
    // For three digits, 1234 is cut to "234" and 7 is padded to "007".
    if (text.size() > want)
        return text.substr(text.size() - want);
    return std::string(want - text.size(), '0') + text;
}

} // namespace

std::string DateCodeSerial(const std::tm& local, int snLength, uint32_t counter)
{
    const std::string date = DateDigits(local);
    // SNLength 13 leaves one counter digit, so counters 5 and 15 give the same text within one
    // second.
    return (date + LastDigits(counter, SerialLength(snLength) - 12)).substr(0, kMaxSerialChars);
}

std::string IncreasingSerial(const std::string& prefix, int snLength, uint32_t counter)
{
    const int length = SerialLength(snLength);
    const int digits = length - static_cast<int>(prefix.size());
    return (prefix + LastDigits(counter, digits)).substr(0, kMaxSerialChars);
}

std::string FixedSerial(const std::string& fixed, int snLength)
{
    const auto length = static_cast<std::size_t>(SerialLength(snLength));
    std::string text = fixed.size() < length ? std::string(length - fixed.size(), '0') + fixed : fixed;
    // A fixed text longer than SNLength is not cut to it, only to kMaxSerialChars.
    return text.substr(0, kMaxSerialChars);
}

std::string DateAndSlotSerial(const std::tm& local, int slot)
{
    return DateDigits(local) + static_cast<char>('0' + slot);
}

std::string RandomSerial(int snLength, const std::function<uint16_t()>& next15)
{
    const auto length = static_cast<std::size_t>(SerialLength(snLength));
    std::string text;
    while (text.size() < length) {
        // SNLength 13 takes three values of four characters, then a fourth whose two digits
        // replace the twelfth character and add the thirteenth.
        const unsigned value = next15() & 0x7FFFu;
        const std::size_t missing = length - text.size();
        if (missing >= 4)
            text += StrPrintf("%04X", value);
        else if (missing >= 2)
            text += StrPrintf("%02X", value & 0xFFu);
        else if (text.empty())
            text = StrPrintf("%02X", value & 0xFFu).substr(0, 1);
        else
            text.replace(text.size() - 1, 1, StrPrintf("%02X", value & 0xFFu));
    }
    return text;
}

uint32_t AdvanceCounter(uint32_t counter)
{
    // The sum is made in 64 bits so that the largest 32-bit counter cannot wrap before the
    // comparison; 99999999 is followed by 0.
    const uint64_t next = static_cast<uint64_t>(counter) + 1;
    return next > 99'999'999u ? 0u : static_cast<uint32_t>(next);
}

} // namespace velmira
