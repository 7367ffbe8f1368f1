#include "cli/commands.h"

namespace velmira::cli {

namespace {
int g_exitCode = 0;
}

int ExitCode() { return g_exitCode; }
void SetExitCode(int code) { g_exitCode = code; }

void RegisterCommands(CLI::App& app)
{
    RegisterRunCommand(app);
    RegisterCleanCommand(app);
    RegisterSimCommand(app);
    RegisterInfoCommand(app);
    RegisterSettingsCommand(app);
    RegisterFatImageCommand(app);
}

} // namespace velmira::cli
