#pragma once
// The one road of the station's message boxes ("INI file [%s] is missing", the SN length
// message, the overwrite question, ...). The window shows a box; the command line prints
// to standard error and answers questions from an option; tests record the calls.

#include <ostream>
#include <string>
#include <string_view>

namespace velmira {

class OperatorPrompt {
public:
    enum class Icon { Information, Warning, Error, Stop };
    virtual ~OperatorPrompt() = default;
    // A message with an OK button only.
    virtual void ShowMessage(std::string_view text, Icon icon) = 0;
    // A question with Yes and No; true = Yes.
    virtual bool AskYesNo(std::string_view question) = 0;
};

// Prints every message and question on a stream (standard error for the command line)
// and answers every question with a fixed answer (the command line's --yes).
class StreamPrompt final : public OperatorPrompt {
public:
    StreamPrompt(std::ostream& out, bool answerYes) : out_(out), answerYes_(answerYes) {}
    void ShowMessage(std::string_view text, Icon icon) override;
    bool AskYesNo(std::string_view question) override;

private:
    std::ostream& out_;
    bool answerYes_;
};

} // namespace velmira
