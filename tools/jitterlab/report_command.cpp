// jitterlab report: not built yet.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

JitterlabCommand add_report_command(CLI::App& jitterlab) {
    CLI::App* app = jitterlab.add_subcommand("report", "(not built yet)");
    return {app, [] {
                std::fprintf(stderr, "jitterlab report: not built yet\n");
                return JL_EXIT_SOFTWARE;
            }};
}
