// jitterlab streams: not built yet.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

JitterlabCommand add_streams_command(CLI::App& jitterlab) {
    CLI::App* app = jitterlab.add_subcommand("streams", "(not built yet)");
    return {app, [] {
                std::fprintf(stderr, "jitterlab streams: not built yet\n");
                return JL_EXIT_SOFTWARE;
            }};
}
