#pragma once
// Message boxes on the terminal: the text on standard error, and on a terminal the
// operator presses Enter for OK. Questions are answered Yes. A hook lets a simulated
// run act as the operator.

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "config/operator_prompt.h"

namespace velmira::cli {

class TerminalPrompt final : public OperatorPrompt {
public:
    void ShowMessage(std::string_view text, Icon) override
    {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        ++shown_;
        if (onMessage) {
            onMessage(shown_);
        } else if (::isatty(STDIN_FILENO)) {
            std::fprintf(stderr, "[press Enter for OK] ");
            std::string line;
            std::getline(std::cin, line);
        }
    }
    bool AskYesNo(std::string_view question) override
    {
        std::fprintf(stderr, "%.*s (answered yes)\n", static_cast<int>(question.size()), question.data());
        return true;
    }
    // Called with the number of messages shown so far, instead of waiting for Enter.
    std::function<void(int)> onMessage;

private:
    int shown_ = 0;
};

} // namespace velmira::cli
