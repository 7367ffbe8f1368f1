/*
 * Writes messages and questions to the borrowed stream and returns the answer fixed at
 * construction, so no call waits for input.
 */
#include "config/operator_prompt.h"

namespace velmira {

void StreamPrompt::ShowMessage(std::string_view text, Icon icon)
{
    // Error and Stop share the prefix "error: ".
    const char* tag = icon == Icon::Information ? "" : (icon == Icon::Warning ? "warning: " : "error: ");
    out_ << tag << text << '\n';
}

bool StreamPrompt::AskYesNo(std::string_view question)
{
    out_ << question << (answerYes_ ? " [answered Yes]" : " [answered No; --yes answers Yes]") << '\n';
    return answerYes_;
}

} // namespace velmira
