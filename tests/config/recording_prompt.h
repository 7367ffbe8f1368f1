#pragma once
// A prompt for tests: records every message and question and answers from a setting.

#include <string>
#include <vector>

#include "config/operator_prompt.h"

namespace velmira::test {

class RecordingPrompt final : public OperatorPrompt {
public:
    explicit RecordingPrompt(bool answer = true) : answer_(answer) {}
    void ShowMessage(std::string_view text, Icon) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view question) override
    {
        questions.emplace_back(question);
        return answer_;
    }
    std::vector<std::string> messages;
    std::vector<std::string> questions;

private:
    bool answer_;
};

} // namespace velmira::test
