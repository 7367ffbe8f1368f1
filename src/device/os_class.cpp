/*
 * Maps an operating system family and version to a small class number, which UsesPassThrough turns
 * into the choice of disk mechanism; versions without a case give 0, hence ASPI.
 */
#include "device/os_class.h"

namespace velmira {

int ClassifyOs(OsFamily family, int major, int minor)
{
    if (family == OsFamily::Windows95) {
        if (major == 4 && minor == 10)
            return 1;
        if (major == 4 && minor == 90)
            return 3;
        return 0;
    }
    if (family == OsFamily::WindowsNT) {
        if (major == 5)
            return minor == 0 ? 2 : minor == 1 ? 4 : 0;
        return major > 5 ? 5 : 0;
    }
    return 0;
}

bool UsesPassThrough(int osClass) { return osClass == 2 || osClass == 4 || osClass == 5; }

} // namespace velmira
