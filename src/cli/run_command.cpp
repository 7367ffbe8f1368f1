#include "cli/commands.h"

namespace velmira::cli {

void RegisterRunCommand(CLI::App& app)
{
    auto* run = app.add_subcommand("run", "Start the station on its disks, press Start and report every slot");
    run->callback([] { SetExitCode(1); });
}

} // namespace velmira::cli
