#pragma once
// The labels of the main window's buttons: section BUTTON of the language file with
// the built-in defaults, the hot key on a second line of Stop, Setup and Quit.

#include <string>

#include "app/settings_info.h"

namespace velmira {

struct ButtonLabels {
    std::string start;
    std::string stop;
    std::string setup;
    std::string portAlignment;
    std::string eject;
    std::string clean;
    std::string quit;
};

ButtonLabels MakeButtonLabels(const TextLookup& texts);

} // namespace velmira
