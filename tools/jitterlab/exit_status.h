// Exit statuses of jitterlab, after BSD's sysexits.h: one table for every
// subcommand, so that one fault gives one status wherever it is met. The
// help's footer and the docs' table are this table.
#pragma once

constexpr int JL_EXIT_OK = 0;
constexpr int JL_EXIT_USAGE = 64;       // bad command line
constexpr int JL_EXIT_DATAERR = 65;     // the input is read but its data is bad
constexpr int JL_EXIT_NOINPUT = 66;     // the input cannot be opened or read
constexpr int JL_EXIT_NO_STREAM = 67;   // the selection matches no stream, or several
constexpr int JL_EXIT_SOFTWARE = 70;    // internal error
constexpr int JL_EXIT_NO_MEMORY = 71;   // out of memory
constexpr int JL_EXIT_CANTCREAT = 73;   // an output file cannot be created
constexpr int JL_EXIT_IOERR = 74;       // an output file cannot be written whole

struct ExitStatusMeaning {
    int status;
    const char* meaning;
};

// Every status, in order, as the help and the docs list them.
constexpr ExitStatusMeaning JL_EXIT_STATUSES[] = {
    {JL_EXIT_OK, "done"},
    {JL_EXIT_USAGE, "bad command line (an option's value, or an output that is an input)"},
    {JL_EXIT_DATAERR, "an input is read but its data is bad (not a capture or RTP-dump file, damaged or cut "
                      "short, a stream that cannot be extracted, a trace that is not octet-aligned AMR-NB or AMR-WB, a "
                      "sweep of another trace, beyond a bound)"},
    {JL_EXIT_NOINPUT, "an input cannot be opened or read (missing, a directory, no permission)"},
    {JL_EXIT_NO_STREAM, "no stream or several match the selection"},
    {JL_EXIT_SOFTWARE, "internal error"},
    {JL_EXIT_NO_MEMORY, "out of memory"},
    {JL_EXIT_CANTCREAT, "an output cannot be created"},
    {JL_EXIT_IOERR, "an output cannot be written whole"},
};

// A batch's status from its traces': the one ranked highest here wins (an
// unexpected failure over a trace that cannot be read over a refused one; a
// capture without a stream to sweep is read and refused).
constexpr int jl_batch_rank(int status) {
    switch (status) {
        case JL_EXIT_OK: return 0;
        case JL_EXIT_DATAERR: return 1;
        case JL_EXIT_NO_STREAM: return 2;
        case JL_EXIT_NOINPUT: return 3;
        case JL_EXIT_SOFTWARE: return 4;
        case JL_EXIT_NO_MEMORY: return 5;
        default: return 6;
    }
}
