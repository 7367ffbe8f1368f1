#pragma once
// The system classes of the Windows transport and the choice of mechanism they imply.

namespace velmira {

enum class OsFamily { Windows95, WindowsNT, Other };

// 95 family: 4.10 = 1, 4.90 = 3, else 0. NT family: 5.0 = 2, 5.1 = 4, other 5.x = 0,
// major above 5 = 5, below 5 = 0. Anything else 0.
int ClassifyOs(OsFamily family, int major, int minor);

// Pass-through for classes 2, 4 and 5; ASPI for every other class.
bool UsesPassThrough(int osClass);

} // namespace velmira
