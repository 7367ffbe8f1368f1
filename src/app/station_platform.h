#pragma once
// What the station's main window asks of the platform beyond the device layer and the
// operator prompts: the system-wide hot keys and the closer of system pop-ups. The window of each platform and the CLI give their own; the null forms
// serve where there is nothing to do.

#include <array>
#include <string>

namespace velmira {

enum class HotKey { CtrlS, CtrlT, CtrlQ };

// The three system-wide hot keys, registered under their atom names
// "LOWFORMAT_START", "LOWFORMAT_STOP" and "LOWFORMAT_QUIT".
class HotKeys {
public:
    virtual ~HotKeys() = default;
    virtual void Register() {}
    virtual void Unregister() {}
};

// The texts of the system pop-ups the closer acts on: [0] is closed, [1] is answered
// "No", and for a window titled [2] a child whose text begins with the first 20
// characters of [3] makes it finish.
using PopupTexts = std::array<std::string, 4>;

class PopupCloser {
public:
    virtual ~PopupCloser() = default;
    // One pass over the desktop's top-level dialogs. A system that shows no such
    // pop-ups (Linux) has nothing to close.
    virtual void Tick(const PopupTexts& /*texts*/) {}
};

// The English texts of the pop-ups, the defaults of the platform's own resources.
inline PopupTexts DefaultPopupTexts()
{
    return {"Unsafe Removal of Device", "System Settings Change", "Found New Hardware Wizard",
            "An error occurred during the installation of the device"};
}

} // namespace velmira
