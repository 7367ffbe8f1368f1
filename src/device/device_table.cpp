/*
 * Finds the letter of the lowest set bit, ignoring bits past Z.
 */
#include "device/device_table.h"

#include <bit>

namespace velmira {

char LetterOfMask(uint32_t mask)
{
    if ((mask & 0x3FFFFFFu) == 0)
        return ' ';
    return static_cast<char>('A' + std::countr_zero(mask));
}

} // namespace velmira
