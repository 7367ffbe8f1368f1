// velmira-cli sim ...: simulated disk files and the synthetic controller code.

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "sim/controller_images.h"

namespace velmira::cli {

namespace {

void AddImagesCommand(CLI::App& sim)
{
    auto* images = sim.add_subcommand("images", "Write the synthetic controller code files (data/controller/) into DIR");
    auto dir = std::make_shared<std::string>();
    images->add_option("DIR", *dir, "Target folder (created when missing)")->required();
    images->callback([dir] {
        std::string error;
        if (!sim::WriteSyntheticImages(*dir, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            SetExitCode(1);
            return;
        }
        for (const auto& image : sim::ControllerImages())
            std::printf("%-30s %6u  %s\n", image.file, image.size, image.use);
    });
}

} // namespace

void RegisterSimCommand(CLI::App& app)
{
    auto* sim = app.add_subcommand("sim", "Simulated disks: create, inspect and export disk files");
    sim->require_subcommand(1);
    AddImagesCommand(*sim);
}

} // namespace velmira::cli
