/*
 * Builds a disk's display text and turns a drive letter into its mask bit.
 */
#include "device/device_tree.h"

namespace velmira {

std::string DiskNameText(const RemovableDisk& disk)
{
    std::string text{disk.letter, ':'};
    if (!disk.nodePath.empty())
        text += " = " + disk.nodePath;
    if (!disk.friendlyName.empty())
        text += " (" + disk.friendlyName + ")";
    return text;
}

uint32_t LetterBit(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return 0;
    // 'C' is two past 'A', so its bit is 1 << 2 = 4.
    return 1u << (letter - 'A');
}

} // namespace velmira
