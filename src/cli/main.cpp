#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "platform/heap_tuning.h"

int main(int argc, char** argv)
{
    velmira::TuneHeapForParallelJobs();
    CLI::App app{"Velmira production station for USB flash disks (headless)"};
    app.require_subcommand(1);
    velmira::cli::RegisterCommands(app);
    try {
        CLI11_PARSE(app, argc, argv);
    } catch (const std::exception& e) {
        // Whatever a command did not foresee (a file system error on a hostile path) ends
        // the run with its reason instead of an abort.
        std::fprintf(stderr, "velmira-cli: %s\n", e.what());
        return 2;
    }
    return velmira::cli::ExitCode();
}
