// Exit statuses of jitterlab, after BSD's sysexits.h.
#pragma once

constexpr int JL_EXIT_OK = 0;
constexpr int JL_EXIT_USAGE = 64;       // bad command line
constexpr int JL_EXIT_DATAERR = 65;     // the input is read but its data is bad
constexpr int JL_EXIT_NOINPUT = 66;     // the input cannot be opened or read
constexpr int JL_EXIT_NO_STREAM = 67;   // the selection matches no stream, or several
constexpr int JL_EXIT_SOFTWARE = 70;    // internal error
constexpr int JL_EXIT_CANTCREAT = 73;   // an output file cannot be created
constexpr int JL_EXIT_IOERR = 74;       // an output file cannot be written whole
