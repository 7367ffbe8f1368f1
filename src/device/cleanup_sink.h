#pragma once
// Where the device clean-up of Port Alignment shows its progress lines, and how it
// lets the window go on working between its steps.

#include <functional>
#include <string>

namespace velmira {

struct CleanupSink {
    std::function<void(const std::string&)> showLine;  // one progress line
    std::function<void()> dispatch;                    // serve the window's pending events

    void Show(const std::string& line) const
    {
        if (showLine)
            showLine(line);
    }
    void Dispatch() const
    {
        if (dispatch)
            dispatch();
    }
};

} // namespace velmira
