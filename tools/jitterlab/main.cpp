// jitterlab: the companion of jitterplay. Lists and extracts the RTP streams
// of captures, sweeps buffer settings over traces, and writes replay reports.
#include <vector>

#include "commands.h"
#include "exit_status.h"

int main(int argc, char** argv) {
    CLI::App jitterlab{"jitterlab: captures in, buffer settings and replay reports out", "jitterlab"};
    jitterlab.require_subcommand(1);

    const std::vector<JitterlabCommand> commands = {
        add_streams_command(jitterlab),
        add_extract_command(jitterlab),
        add_sweep_command(jitterlab),
        add_report_command(jitterlab),
    };

    try {
        jitterlab.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return jitterlab.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return jitterlab.exit(e);
    } catch (const CLI::ParseError& e) {
        jitterlab.exit(e);
        return JL_EXIT_USAGE;
    }
    for (const JitterlabCommand& command : commands) {
        if (command.app->parsed()) return command.run();
    }
    return JL_EXIT_USAGE;
}
