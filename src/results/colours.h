#pragma once
#include <cstdint>

namespace velmira {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colours {
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
// The window's own background; views draw it in the platform's window colour.
inline constexpr Rgb kWindow{236, 236, 236};
inline constexpr Rgb kFailRed{250, 10, 10};
inline constexpr Rgb kPassGreen{50, 250, 50};
inline constexpr Rgb kPassLightBlue{150, 200, 250};
inline constexpr Rgb kBarGrey{200, 200, 200};
inline constexpr Rgb kDarkRed{200, 0, 0};
} // namespace colours

} // namespace velmira
