// jitterlab extract: not built yet.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

JitterlabCommand add_extract_command(CLI::App& jitterlab) {
    CLI::App* app = jitterlab.add_subcommand("extract", "(not built yet)");
    return {app, [] {
                std::fprintf(stderr, "jitterlab extract: not built yet\n");
                return JL_EXIT_SOFTWARE;
            }};
}
