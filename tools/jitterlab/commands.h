// The subcommands of jitterlab. Each adds itself to the command line and
// returns what runs it once the command line is parsed.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

struct JitterlabCommand {
    CLI::App* app;              // the subcommand, as added to the main command line
    std::function<int()> run;   // runs it; returns the exit status
};

JitterlabCommand add_streams_command(CLI::App& jitterlab);
JitterlabCommand add_extract_command(CLI::App& jitterlab);
JitterlabCommand add_sweep_command(CLI::App& jitterlab);
JitterlabCommand add_report_command(CLI::App& jitterlab);
JitterlabCommand add_fleet_command(CLI::App& jitterlab);
JitterlabCommand add_replay_command(CLI::App& jitterlab);
