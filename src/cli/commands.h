#pragma once
// The subcommands of velmira-cli. Each lives in its own file and registers itself here.

#include <CLI/CLI.hpp>

namespace velmira::cli {

void RegisterCommands(CLI::App& app);

// An option check: the value is a number from min to max (so never nan or infinite).
CLI::Validator FiniteNumber(double min, double max);

// The process exit code a subcommand leaves (0 = every slot passed / done).
int ExitCode();
void SetExitCode(int code);

void RegisterRunCommand(CLI::App& app);
void RegisterCleanCommand(CLI::App& app);
void RegisterEjectCommand(CLI::App& app);
void RegisterSimCommand(CLI::App& app);
// sim usb (Linux only): the simulated disks on the machine's USB device controllers.
void AddSimUsbCommand(CLI::App& sim);
void RegisterInfoCommand(CLI::App& app);
void RegisterSettingsCommand(CLI::App& app);
void RegisterFatImageCommand(CLI::App& app);
void RegisterRecordsCommand(CLI::App& app);

} // namespace velmira::cli
