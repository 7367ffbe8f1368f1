#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv)
{
    CLI::App app{"Velmira production station for USB flash disks (headless)"};
    app.require_subcommand(1);
    velmira::cli::RegisterCommands(app);
    CLI11_PARSE(app, argc, argv);
    return velmira::cli::ExitCode();
}
