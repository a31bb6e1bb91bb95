// The files of jitterlab's subcommands as each of them treats them: the exit
// status of an output that cannot be written, and a trace loaded for a
// replay (sweep, report).
#pragma once

#include <string>

#include "engine/trace.h"
#include "files/output_file.h"

// JL_EXIT_USAGE for an output that is an input, JL_EXIT_CANTCREAT,
// JL_EXIT_IOERR.
int output_problem_status(const OutputProblem& problem);

// Loads the RTP-dump trace at path ("-": standard input), read once as a
// stream, and checks that its payloads are the octet-aligned AMR-NB that
// jitterplay reads (a bandwidth-efficient trace would be misread frame by
// frame). JL_EXIT_OK, or the status of the failure with *message naming path
// (JL_EXIT_NOINPUT: cannot be opened; JL_EXIT_DATAERR: not such a trace).
int load_replay_trace(const std::string& path, Trace* trace, std::string* message);
