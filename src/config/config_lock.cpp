/*
 * Tells whether the configuration lock applies and checks the text entered for it, giving the
 * operator a message for either refusal.
 */
#include "config/config_lock.h"

#include "config/operator_prompt.h"

namespace velmira {

bool ConfigLockOn(const ProductionSettings& settings) { return settings.EnableConfigPassword != 0; }

bool CheckConfigPassword(const ProductionSettings& settings, std::string_view entered, OperatorPrompt& prompt)
{
    // Tested before the comparison, because an empty entry would otherwise equal an empty password
    // and open the configuration.
    if (settings.ConfigPassword.empty()) {
        prompt.ShowMessage(kNoLockPasswordMessage, OperatorPrompt::Icon::Stop);
        return false;
    }
    if (entered != settings.ConfigPassword.view()) {
        prompt.ShowMessage(kWrongPasswordMessage, OperatorPrompt::Icon::Stop);
        return false;
    }
    return true;
}

} // namespace velmira
