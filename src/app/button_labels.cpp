/*
 * Builds the seven captions through one lookup helper and adds the shortcut text after
 * translation, so a language file supplies only the word.
 */
#include "app/button_labels.h"

#include "platform/log_format.h"

namespace velmira {

ButtonLabels MakeButtonLabels(const TextLookup& texts)
{
    // An empty lookup function yields the built-in text, so labels can be made without a language
    // file.
    const auto text = [&](const char* key, const char* fallback) {
        return texts ? texts("BUTTON", key, fallback) : std::string(fallback);
    };
    ButtonLabels labels;
    labels.start = text("START", "START");
    labels.stop = StrPrintf("%s\n(Ctrl-T)", text("STOP", "STOP").c_str());
    labels.setup = StrPrintf("%s\n(Ctrl-S)", text("SETUP", "SETUP").c_str());
    labels.portAlignment = text("PORT_ALIGNMENT", "Port Alignment");
    labels.eject = text("EJECT", "Eject");
    labels.clean = text("CLEAN", "Clean");
    labels.quit = StrPrintf("%s\n(Ctrl-Q)", text("QUIT", "QUIT").c_str());
    return labels;
}

} // namespace velmira
