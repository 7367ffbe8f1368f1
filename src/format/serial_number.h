#pragma once
// The serial number of a produced disk, by scheme (SNFormat), as it goes into the USB
// string descriptor 3 of the card information page. The texts are built by the pure
// functions below; SerialNumberSource hands out numbers to the running jobs.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace velmira {

// Longest serial number text; longer SNLength values are cut to it.
inline constexpr int kMaxSerialChars = 31;
// The counter's decimal text never grows past this many digits: the next value is 0.
inline constexpr int kMaxCounterDigits = 8;

enum class SerialScheme { DateCode, Random, Fixed, Increasing, DateAndSlot };

// SNFormat 0 date code, 1 random, 2 fixed, 3 increasing; any other value date and slot.
SerialScheme SchemeOf(int snFormat);
// The schemes that advance CurrentSN.
bool UsesCounter(SerialScheme scheme);

// SNLength cut to 0..kMaxSerialChars.
int SerialLength(int snLength);

// The twelve digits yy mm dd HH MM SS of a local time.
std::string DateDigits(const std::tm& local);

// Date code: the date digits, then the last SNLength - 12 digits of the counter in
// decimal, padded with "0" on the left to at least that many.
std::string DateCodeSerial(const std::tm& local, int snLength, uint32_t counter);
// SNPrefix, then the last SNLength - prefix length digits of the counter, padded with
// "0" on the left (nothing after a prefix that is not shorter than SNLength).
std::string IncreasingSerial(const std::string& prefix, int snLength, uint32_t counter);
// FixedSN padded on the left with "0" to SNLength characters.
std::string FixedSerial(const std::string& fixed, int snLength);
// The date digits, then "0" + slot (slots 10..15 give the characters after "9").
std::string DateAndSlotSerial(const std::tm& local, int slot);
// SNLength upper-case hexadecimal digits from 15-bit random values: four ("%04X") per
// value while four or more are missing, two (its low byte) when two or three are, and
// for a last single one the low byte's two digits written over the last character.
// `next15` gives the values (0..32767).
std::string RandomSerial(int snLength, const std::function<uint16_t()>& next15);

// CurrentSN after one number: one more, 0 when that has more than kMaxCounterDigits digits.
uint32_t AdvanceCounter(uint32_t counter);

} // namespace velmira
