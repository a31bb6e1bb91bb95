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

// Which codec a replay takes a trace's payloads as.
enum class CodecChoice { AUTO, AMR_NB, AMR_WB };

// Gives the trace the codec of its payloads, told the way `jitterlab streams`
// guesses a stream's format: AUTO takes the octet-aligned format (AMR-NB or
// AMR-WB) that every non-empty payload fits, AMR_NB and AMR_WB check that
// every one fits theirs (a bandwidth-efficient trace, or one that changes
// codec, would be misread frame by frame). Frame types the family reserves
// count as frames without data, as the replay plays them; a frame whose
// octets do not match its type's size makes the payload fit no format. A trace without payloads stays
// AMR-NB. JL_EXIT_OK, or JL_EXIT_DATAERR with *message naming path and the
// first packet that does not fit (its place in the trace and its RTP
// sequence number), and the hint to `jitterlab extract` (unless extract_hint
// is false: a stream that extract's own code wrote).
int settle_trace_codec(const std::string& path, Trace* trace, CodecChoice choice, std::string* message,
                       bool extract_hint = true);

// Loads the RTP-dump trace at path ("-": standard input), read once as a
// stream, and settles its codec. JL_EXIT_OK, or the status of the failure
// with *message naming path (JL_EXIT_NOINPUT: cannot be opened;
// JL_EXIT_DATAERR: not such a trace).
int load_replay_trace(const std::string& path, Trace* trace, std::string* message,
                      CodecChoice choice = CodecChoice::AUTO);
struct InputFile;
// The same from the input open at path.
int load_replay_trace(const std::string& path, InputFile* input, Trace* trace, std::string* message,
                      CodecChoice choice = CodecChoice::AUTO);
