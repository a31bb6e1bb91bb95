// jitterlab: the companion of jitterplay. Lists and extracts the RTP streams
// of captures, sweeps buffer settings over traces, writes replay reports and
// replays AMR-NB and AMR-WB traces.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "program_version.h"

namespace {

// The help's last lines: every exit status and what it means.
std::string status_footer() {
    std::string text = "Exit status:\n";
    for (const ExitStatusMeaning& s : JL_EXIT_STATUSES) {
        char line[320];
        std::snprintf(line, sizeof line, "  %3d  %s\n", s.status, s.meaning);
        text += line;
    }
    return text + "'jitterlab SUBCOMMAND --help' tells more.";
}

// Output standard output could not take is output lost, whichever part
// printed it: a run that would end well ends with status 74 instead.
int with_standard_output_checked(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (status != JL_EXIT_OK) return status;  // the command has said what failed
    std::fprintf(stderr, "jitterlab: standard output: cannot write\n");
    return JL_EXIT_IOERR;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App jitterlab{"jitterlab: captures in, buffer settings and replay reports out", "jitterlab"};
    jitterlab.require_subcommand(1);
    jitterlab.set_version_flag("--version", std::string("jitterlab ") + JITTERPLAY_VERSION);
    jitterlab.footer(status_footer());

    const std::vector<JitterlabCommand> commands = {
        add_streams_command(jitterlab),
        add_extract_command(jitterlab),
        add_sweep_command(jitterlab),
        add_report_command(jitterlab),
        add_fleet_command(jitterlab),
        add_replay_command(jitterlab),
    };
    // A command that has a footer of its own still ends its help with the statuses.
    for (const JitterlabCommand& command : commands) {
        const std::string own = command.app->get_footer();
        if (own.find("Exit status:") == std::string::npos) command.app->footer(own + "\n\n" + status_footer());
    }

    try {
        jitterlab.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return with_standard_output_checked(jitterlab.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return with_standard_output_checked(jitterlab.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return with_standard_output_checked(jitterlab.exit(e));
    } catch (const CLI::ParseError& e) {
        jitterlab.exit(e);
        return JL_EXIT_USAGE;
    }
    // No fault leaves a command as an abort: memory running out and anything
    // unforeseen end with their own status and a message.
    try {
        for (const JitterlabCommand& command : commands) {
            if (command.app->parsed()) return with_standard_output_checked(command.run());
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "jitterlab: out of memory\n");
        return JL_EXIT_NO_MEMORY;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jitterlab: internal error: %s\n", e.what());
        return JL_EXIT_SOFTWARE;
    }
    return JL_EXIT_USAGE;
}
