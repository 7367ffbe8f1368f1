/*
 * Puts all subcommands on one parser and keeps the exit code they leave: a command's callback
 * stores it during parsing, and main returns it afterwards.
 */
#include "cli/commands.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/log_format.h"

namespace velmira::cli {

namespace {
int g_exitCode = 0;
}

int ExitCode() { return g_exitCode; }
void SetExitCode(int code) { g_exitCode = code; }

CLI::Validator FiniteNumber(double min, double max)
{
    const std::string from = StrPrintf("%.15g", min);
    const std::string to = StrPrintf("%.15g", max);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            // from_chars stops at the first character it cannot use, so used != end refuses
            // trailing text such as "5s". It also accepts "nan", which would slip through both
            // range comparisons, hence the isfinite test.
            const char* end = text.c_str() + text.size();
            const auto [used, err] = std::from_chars(text.c_str(), end, value);
            if (err != std::errc() || used != end || !std::isfinite(value) || value < min || value > max)
                return "expects a number from " + from + " to " + to + ", got " + text;
            return {};
        },
        "NUMBER in [" + from + " - " + to + "]");
}

void RegisterCommands(CLI::App& app)
{
    RegisterRunCommand(app);
    RegisterCleanCommand(app);
    RegisterEjectCommand(app);
    RegisterSimCommand(app);
    RegisterInfoCommand(app);
    RegisterSettingsCommand(app);
    RegisterFatImageCommand(app);
    RegisterRecordsCommand(app);
}

} // namespace velmira::cli
