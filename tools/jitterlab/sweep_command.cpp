// jitterlab sweep: not built yet.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

JitterlabCommand add_sweep_command(CLI::App& jitterlab) {
    CLI::App* app = jitterlab.add_subcommand("sweep", "(not built yet)");
    return {app, [] {
                std::fprintf(stderr, "jitterlab sweep: not built yet\n");
                return JL_EXIT_SOFTWARE;
            }};
}
