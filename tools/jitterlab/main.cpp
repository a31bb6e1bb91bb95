// jitterlab: the companion of jitterplay. Lists and extracts the RTP streams
// of captures, sweeps buffer settings over traces, and writes replay reports.
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "program_version.h"

int main(int argc, char** argv) {
    CLI::App jitterlab{"jitterlab: captures in, buffer settings and replay reports out", "jitterlab"};
    jitterlab.require_subcommand(1);
    jitterlab.set_version_flag("--version", std::string("jitterlab ") + JITTERPLAY_VERSION);
    using std::to_string;
    jitterlab.footer("Exit status: " + to_string(JL_EXIT_OK) + " done, " + to_string(JL_EXIT_USAGE) +
                     " bad command line, " + to_string(JL_EXIT_DATAERR) + " bad data in the input, " +
                     to_string(JL_EXIT_NOINPUT) + " input cannot be opened,\n" + to_string(JL_EXIT_NO_STREAM) +
                     " no stream or several match, " + to_string(JL_EXIT_CANTCREAT) + " output cannot be created, " +
                     to_string(JL_EXIT_IOERR) + " output not written whole.\n"
                     "'jitterlab SUBCOMMAND --help' tells more.");

    const std::vector<JitterlabCommand> commands = {
        add_streams_command(jitterlab),
        add_extract_command(jitterlab),
        add_sweep_command(jitterlab),
        add_report_command(jitterlab),
        add_fleet_command(jitterlab),
    };

    try {
        jitterlab.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return jitterlab.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return jitterlab.exit(e);
    } catch (const CLI::CallForVersion& e) {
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
